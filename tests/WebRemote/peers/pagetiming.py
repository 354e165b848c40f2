"""Times the page in a phone-sized headless Chromium on the caller's show: how long the page takes
over each message from the server (its handler and the layout it forces), for the first whole
state, each of the caller's changes ("? change"), and the whole state again after reconnecting.
Prints one line per figure: "<kind> <milliseconds>"."""

import sys

from selenium.webdriver.support.ui import WebDriverWait

from phone import FAILING, Phone, ask, say

sign_in_url, changes = sys.argv[1], int(sys.argv[2])

# Runs before the page: every message handler the page installs is timed with the layout it
# leaves behind, and the kind of the message is noted after the clock stops.
TIMING = r"""
window.handled = [];
const RealSocket = WebSocket;
const setter = Object.getOwnPropertyDescriptor(RealSocket.prototype, 'onmessage').set;
window.WebSocket = function (url, protocols) {
  const socket = new RealSocket(url, protocols);
  Object.defineProperty(socket, 'onmessage', {set(handler) {
    setter.call(socket, e => {
      const begun = performance.now();
      handler(e);
      void document.body.offsetHeight;
      const took = performance.now() - begun;
      const kind = /"t":"(\w+)"/.exec(e.data);
      window.handled.push([kind ? kind[1] : '?', took]);
    });
  }});
  return socket;
};
window.WebSocket.prototype = RealSocket.prototype;
"""

phone = Phone()
driver = phone.driver


def wait_for(kind, after):
    WebDriverWait(driver, FAILING, poll_frequency=0.02).until(
        lambda d: d.execute_script(
            "return window.handled.slice(arguments[0]).some(h => h[0] === arguments[1])", after, kind))
    return driver.execute_script(
        "return window.handled.slice(arguments[0]).find(h => h[0] === arguments[1])[1]", after, kind)


try:
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": TIMING})
    driver.get(sign_in_url)
    say("state", wait_for("state", 0))
    rows = driver.execute_script("return document.querySelectorAll('#cues .row').length")
    say("rows", rows)
    for _ in range(changes):
        seen = driver.execute_script("return window.handled.length")
        ask("change")
        say("delta", wait_for("delta", seen))
    seen = driver.execute_script("return window.handled.length")
    driver.execute_script("ws.close()")
    say("again", wait_for("state", seen))
finally:
    driver.quit()
