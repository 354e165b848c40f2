"""The page's cue list follows the show in place: for each change the caller makes ("? <change>"
answers with the rows the page should then show), one line with the change, whether the page
shows those rows, and how many row elements it kept from before. The first question ("? rows")
is asked as soon as the page has signed in, while a long list may still be being drawn; once the
page shows its answer, one line tells whether the current row is on the screen."""

import sys

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.support.ui import WebDriverWait

from phone import FAILING, Phone, ask, say

sign_in_url, changes = sys.argv[1], sys.argv[2:]
phone = Phone()
driver, until = phone.driver, phone.until

# Number, name, length and marks of every row, one line each.
SHOWN = """return Array.from(document.querySelectorAll('#cues .row')).map(r => [
  r.children[0].textContent, r.children[1].textContent, r.children[2].textContent,
  ['current', 'pre', 'skip', 'tinted'].filter(c => r.classList.contains(c)).join('+'),
  r.style.getPropertyValue('--c')].join('|')).join('\\n')"""
# Tags every row element, so the next look tells the kept ones from new ones.
TAG = "document.querySelectorAll('#cues .row').forEach((r, i) => { r.kept = true; })"
KEPT = "return Array.from(document.querySelectorAll('#cues .row')).filter(r => r.kept).length"
# Whether the current row lies whole within the screen.
IN_VIEW = """const r = document.querySelector('#cues .row.current'); if (!r) return false;
const b = r.getBoundingClientRect(); return b.top >= 0 && b.bottom <= window.innerHeight"""

try:
    driver.get(sign_in_url)
    until("return document.getElementById('remote').style.display === 'block'")
    expected = ask("rows").replace("\\n", "\n")
    WebDriverWait(driver, FAILING, poll_frequency=0.05).until(lambda d: d.execute_script(SHOWN) == expected)
    say("signed in", driver.execute_script(SHOWN) == expected)
    try:
        WebDriverWait(driver, FAILING, poll_frequency=0.05).until(lambda d: d.execute_script(IN_VIEW))
    except TimeoutException:
        pass
    say("current in view", driver.execute_script(IN_VIEW))
    for change in changes:
        driver.execute_script(TAG)
        expected = ask(change).replace("\\n", "\n")
        try:
            WebDriverWait(driver, FAILING, poll_frequency=0.05).until(lambda d: d.execute_script(SHOWN) == expected)
        except TimeoutException:
            pass
        shown = driver.execute_script(SHOWN)
        say(change, shown == expected, "kept", driver.execute_script(KEPT))
        if shown != expected:
            say("shown", shown.replace("\n", " / "))
            say("expected", expected.replace("\n", " / "))
finally:
    driver.quit()
