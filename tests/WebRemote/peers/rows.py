"""The page's cue list follows the show in place: for each change the caller makes ("? <change>"
answers with the rows the page should then show), one line with the change, whether the page
shows those rows, and how many row elements it kept from before. The first question ("? rows")
is asked as soon as the page has signed in, while a long list may still be being drawn; once the
page shows its answer, one line tells whether the current row is on the screen. A change named
"jostled ..." also has a row on the way of the page's next smooth scroll grow as the scroll
starts, as a row does when it is laid out for the first time, and is followed by the same line."""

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

JOSTLE = r"""
window.jostle = false;
(() => {
  const scrollIntoView = Element.prototype.scrollIntoView;
  Element.prototype.scrollIntoView = function (options) {
    scrollIntoView.call(this, options);
    if (!window.jostle || !options || options.behavior !== 'smooth') return;
    // Two rows up in list order, whatever element holds them.
    const rows = Array.from(document.querySelectorAll('#cues .row'));
    const before = rows[rows.indexOf(this) - 2];
    if (before) {
      window.jostle = false;
      before.style.paddingBottom = '120px';
    }
  };
})();
"""


def current_in_view():
    try:
        WebDriverWait(driver, FAILING, poll_frequency=0.05).until(lambda d: d.execute_script(IN_VIEW))
    except TimeoutException:
        pass
    say("current in view", driver.execute_script(IN_VIEW))


driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": JOSTLE})
try:
    driver.get(sign_in_url)
    until("return document.getElementById('remote').style.display === 'block'")
    expected = ask("rows").replace("\\n", "\n")
    WebDriverWait(driver, FAILING, poll_frequency=0.05).until(lambda d: d.execute_script(SHOWN) == expected)
    say("signed in", driver.execute_script(SHOWN) == expected)
    current_in_view()
    for change in changes:
        driver.execute_script(TAG)
        jostled = change.startswith("jostled")
        if jostled:
            driver.execute_script("window.jostle = true")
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
        if jostled:
            current_in_view()
finally:
    driver.quit()
