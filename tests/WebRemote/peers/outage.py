"""A phone-sized headless Chromium through an outage and at foreign and own names, one line per
check. "? freeze" makes the caller stop serving until this script prints "thaw"."""

import sys

from phone import Phone, ask, say

port = int(sys.argv[1])
phone = Phone("--host-resolver-rules=MAP stage-pc.lan 127.0.0.1, MAP rebound.example 127.0.0.1")
driver, until = phone.driver, phone.until


def js(script):
    return driver.execute_script(script)


DOT_ON = "return document.getElementById('dot').classList.contains('on')"
try:
    # A name the network gives this computer.
    driver.get("http://stage-pc.lan:%d/#pin=0427" % port)
    until("return document.getElementById('remote').style.display === 'block' && " + DOT_ON[7:])
    say("signed in at its network name")

    # The app stops answering: the page notices by itself and greys its controls.
    ask("freeze")
    until("return !" + DOT_ON[7:])
    say("lost", js("const s = getComputedStyle(document.getElementById('go'));"
                   "return s.opacity + ' ' + s.pointerEvents"))
    js("document.getElementById('stop').click()")
    print("thaw", flush=True)
    until(DOT_ON)
    say("back", js("return getComputedStyle(document.getElementById('go')).opacity"))
    # The Stop tapped in the outage never arrives; the next tap is the first command.
    js("document.getElementById('go').click()")
    say("handlers", ask("calls 1"))

    # A name someone else's DNS points at this computer: refused, and the page says so.
    driver.get("http://rebound.example:%d/" % port)
    until("return document.getElementById('msg').textContent.indexOf('Web Remote window') >= 0")
    say("refused", js("return document.getElementById('msg').textContent"))
    say("pin field disabled", js("return document.getElementById('pin').disabled"))
finally:
    driver.quit()
