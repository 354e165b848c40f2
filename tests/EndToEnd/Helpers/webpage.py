"""The web remote page on a phone-sized headless Chromium (390 x 844), one line per check: a PIN
typed into the address of the open page signs it in; then, from cue 13 on, each Next keeps GO
whole on the screen through every frame of the scroll that follows and leaves the newly focused
row visible (not under anything); GO stays on screen with the list scrolled to its end by hand.
Buttons are pressed from script, so that the driver's own scrolling plays no part."""

import sys

from selenium.common.exceptions import TimeoutException
from selenium.webdriver.support.ui import WebDriverWait

from phone import FAILING, Phone, say

page_url, pin, first, last = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
phone = Phone()
driver, until = phone.driver, phone.until

# Records, every frame, the highest and lowest GO has been drawn since the last reset.
WATCH = """window.goSeen = {top: 1e9, bottom: -1e9};
(function look() { const b = document.getElementById('go').getBoundingClientRect();
  goSeen.top = Math.min(goSeen.top, b.top); goSeen.bottom = Math.max(goSeen.bottom, b.bottom);
  requestAnimationFrame(look); })();"""
RESET = "goSeen.top = 1e9; goSeen.bottom = -1e9"
GO_ON_SCREEN = "return goSeen.top >= 0 && goSeen.bottom <= window.innerHeight"
# Whether the middle of the element is the element itself, drawn on the screen (not under anything).
SEEN = """const r = document.querySelector(arguments[0]); if (!r) return false;
const b = r.getBoundingClientRect(); if (b.top < 0 || b.bottom > window.innerHeight) return false;
const hit = document.elementFromPoint(b.left + b.width / 2, b.top + b.height / 2);
return !!hit && r.contains(hit)"""
# Two frames after the last scroll event: the page's scroll, glides and corrections, has ended.
SETTLED = """const done = arguments[arguments.length - 1]; let frames = 0;
const reset = () => { frames = 0; }; window.addEventListener('scroll', reset);
(function tick() { if (++frames > 20) { window.removeEventListener('scroll', reset); done(true); }
  else requestAnimationFrame(tick); })();"""


def wait(script, *arguments):
    try:
        WebDriverWait(driver, FAILING, poll_frequency=0.05).until(lambda d: d.execute_script(script, *arguments))
        return True
    except TimeoutException:
        return False


try:
    driver.set_script_timeout(FAILING)
    driver.get(page_url)
    until("return ws && ws.readyState === 1")
    say("sign-in screen", driver.execute_script("return document.getElementById('login').style.display !== 'none'"))
    driver.execute_script("location.hash = arguments[0]", "#pin=" + pin)
    say("typed address signs in", wait("return document.getElementById('remote').style.display === 'block'"))
    say("address", driver.current_url)
    if driver.execute_script("return document.getElementById('remote').style.display !== 'block'"):
        driver.get(page_url + "?again#pin=" + pin)  # a fresh load, to look at the rest
        until("return document.getElementById('remote').style.display === 'block'")

    until("return document.querySelectorAll('#cues .row').length >= %d" % last)
    driver.execute_script(WATCH)
    driver.execute_script("document.querySelector('#cues .row[data-n=\"%d\"]').click()" % first)
    wait("return shownFocus === %d" % first)
    driver.execute_async_script(SETTLED)
    for n in range(first + 1, last + 1):
        driver.execute_script(RESET)
        driver.execute_script("document.getElementById('nextb').click()")
        moved = wait("return shownFocus === %d" % n)
        seen = wait(SEEN, '#cues .row[data-n="%d"]' % n)
        driver.execute_async_script(SETTLED)
        top = driver.execute_script("return goSeen.top")
        say("next to", n, "moved", moved, "GO on screen", driver.execute_script(GO_ON_SCREEN), "row seen", seen)
        print("GO top %d after next to %d" % (top, n), file=sys.stderr, flush=True)

    driver.execute_script(RESET)
    driver.execute_script("window.scrollTo(0, document.documentElement.scrollHeight)")
    driver.execute_async_script(SETTLED)
    say("list at its end by hand, GO on screen", driver.execute_script(GO_ON_SCREEN),
        "panic seen", driver.execute_script(SEEN, "#panic"))
finally:
    driver.quit()
