"""Times the page in a phone-sized headless Chromium on the caller's show: how long the page takes
over each message from the server (its handler and the layout it forces), for the first whole
state, each of the caller's changes ("? change"), and the whole state again after reconnecting.
Work the page puts off to later tasks (a timer, or a message to itself over a channel) is timed
the same way, and a message's figure is its longest task until the page has drawn everything the
message brought. Prints one line per figure: "<kind> <milliseconds>", and for each whole state the
time until the list was whole ("<kind>_whole <milliseconds>")."""

import sys

from selenium.webdriver.support.ui import WebDriverWait

from phone import FAILING, Phone, ask, say

sign_in_url, changes = sys.argv[1], int(sys.argv[2])

# Runs before the page: every message handler the page installs is timed with the layout it
# leaves behind, and the kind of the message is noted after the clock stops.
TIMING = r"""
window.handled = [];
// In a scope of its own: the page's own names share the global one.
(() => {
// Runs one task of the page and notes how long it took with the layout it forced.
function timed(kind, task) {
  const begun = performance.now();
  task();
  void document.body.offsetHeight;
  const took = performance.now() - begun;
  window.handled.push([kind(), took, begun]);
}
const RealSocket = WebSocket;
const setter = Object.getOwnPropertyDescriptor(RealSocket.prototype, 'onmessage').set;
window.WebSocket = function (url, protocols) {
  const socket = new RealSocket(url, protocols);
  Object.defineProperty(socket, 'onmessage', {set(handler) {
    setter.call(socket, e => timed(() => {
      const kind = /"t":"(\w+)"/.exec(e.data);
      return kind ? kind[1] : '?';
    }, () => handler(e)));
  }});
  return socket;
};
window.WebSocket.prototype = RealSocket.prototype;
const later = () => 'later';
const realSetTimeout = window.setTimeout;
window.setTimeout = function (fn, ms, ...rest) {
  if (typeof fn !== 'function') return realSetTimeout(fn, ms, ...rest);
  return realSetTimeout(() => timed(later, () => fn(...rest)), ms);
};
const portSetter = Object.getOwnPropertyDescriptor(MessagePort.prototype, 'onmessage').set;
Object.defineProperty(MessagePort.prototype, 'onmessage', {set(handler) {
  portSetter.call(this, e => timed(later, () => handler(e)));
}});
})();
"""

phone = Phone()
driver = phone.driver


# The page has drawn every row of the show it last heard of.
WHOLE = """return !!last && (typeof drawn === 'undefined' || drawn === last.cues.length)
  && document.querySelectorAll('#cues .row').length === last.cues.length"""


def wait_for(kind, after):
    """The longest task from the first message of this kind after the given count until the list
    is whole again, and the time from that message until then."""
    WebDriverWait(driver, FAILING, poll_frequency=0.02).until(
        lambda d: d.execute_script(
            "return window.handled.slice(arguments[0]).some(h => h[0] === arguments[1])", after, kind))
    WebDriverWait(driver, FAILING, poll_frequency=0.02).until(lambda d: d.execute_script(WHOLE))
    return driver.execute_script("""
        const tasks = window.handled.slice(arguments[0]);
        const from = tasks.findIndex(h => h[0] === arguments[1]);
        const mine = tasks.slice(from).filter((h, i) => i === 0 || h[0] === 'later');
        const end = Math.max(...mine.map(h => h[2] + h[1]));
        return [Math.max(...mine.map(h => h[1])), end - mine[0][2]];""", after, kind)


try:
    driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": TIMING})
    driver.get(sign_in_url)
    longest, whole = wait_for("state", 0)
    say("state", longest)
    say("state_whole", whole)
    rows = driver.execute_script("return document.querySelectorAll('#cues .row').length")
    say("rows", rows)
    for _ in range(changes):
        seen = driver.execute_script("return window.handled.length")
        ask("change")
        say("delta", wait_for("delta", seen)[0])
    seen = driver.execute_script("return window.handled.length")
    driver.execute_script("ws.close()")
    longest, whole = wait_for("state", seen)
    say("again", longest)
    say("again_whole", whole)
finally:
    driver.quit()
