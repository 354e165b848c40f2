"""One phone-sized headless Chromium session against the remote, one line per check. Lines starting
with "?" ask the caller (which runs the server) for something and wait for its one-line answer."""

import sys

from selenium.webdriver.common.by import By

from phone import Phone, ask, say

sign_in_url, trap_port = sys.argv[1], int(sys.argv[2])
phone = Phone()
driver, until = phone.driver, phone.until


def tap(element_id):
    driver.find_element(By.ID, element_id).click()


try:
    driver.get(sign_in_url)
    until("return document.getElementById('remote').style.display === 'block'")
    say("signed in", driver.execute_script("return document.getElementById('dot').className"))
    say("address", driver.current_url)
    say("stored", driver.execute_script("return Object.values(localStorage).join(',')"))
    say("viewport", driver.execute_script("return window.innerWidth + 'x' + window.innerHeight"))

    # Show texts are text, never markup.
    until("return document.querySelectorAll('#cues .name').length > 0")
    say("first cue", driver.execute_script("return document.querySelector('#cues .name').textContent"))
    say("markup elements", driver.execute_script("return document.querySelectorAll('#cues b, #inj').length"))

    # A hostile colour straight into the page (the server would never send it) keeps the default tint.
    hostile = "red;background:url(http://127.0.0.1:%d/x)" % trap_port
    driver.execute_script(
        "onState(Object.assign({}, last, {cues:[{n:1,name:'A',len:'0:01',color:arguments[0]},"
        "{n:2,name:'B',len:'0:01',color:'#00FF00'}], sections:['S','T'], sectionColors:[arguments[0],'#0000FF']}))",
        hostile)
    say("row tints", driver.execute_script(
        "return Array.from(document.querySelectorAll('#cues .row')).map(r => r.classList.contains('tinted') + "
        "':' + r.style.getPropertyValue('--c')).join(' ')"))
    say("section tints", driver.execute_script(
        "return Array.from(document.querySelectorAll('#sections .sec')).map(b => "
        "b.style.getPropertyValue('--tint') || 'default').join(' ')"))

    tap("go")
    say("handlers", ask("calls 1"))

    # One tap on panic arms it and sends nothing; the next command arrives alone. The page's 2.5 s
    # fall-back timer is held back here, so a slow machine between the taps cannot disarm it.
    driver.execute_script(
        "window.realSetTimeout = window.setTimeout;"
        "window.setTimeout = (f, ms, ...a) => ms === 2500 ? -1 : window.realSetTimeout(f, ms, ...a);")
    tap("panic")
    say("armed", driver.execute_script("return document.getElementById('panic').textContent"))
    tap("nextb")
    say("handlers", ask("calls 2"))
    tap("panic")
    say("handlers", ask("calls 3"))
    # Armed and left alone, it falls back by itself; a single tap after that sends nothing.
    driver.execute_script("window.setTimeout = window.realSetTimeout;")
    tap("panic")
    until("return !document.getElementById('panic').classList.contains('armed')")
    tap("panic")
    tap("nextb")
    say("handlers", ask("calls 4"))

    ask("stop")
    until("return !document.getElementById('dot').classList.contains('on')")
    say("dot after stop", driver.execute_script("return document.getElementById('dot').className || 'grey'"))
    ask("start")
    until("return document.getElementById('dot').classList.contains('on')")
    say("signed in again", ask("clients 1"), driver.execute_script(
        "return document.getElementById('remote').style.display"))
    say("outside requests", ask("trap"))
finally:
    driver.quit()
