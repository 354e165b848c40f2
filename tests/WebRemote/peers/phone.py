"""A phone-sized headless Chromium for the page tests, and the question-and-answer lines they
trade with the caller. Lines starting with "?" ask the caller (which runs the server) for
something and wait for its one-line answer."""

import sys
import tempfile

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait

# Only ends a run that is failing anyway.
FAILING = 60


def ask(question):
    print("?", question, flush=True)
    return sys.stdin.readline().strip()


def say(*words):
    print(*words, flush=True)


class Phone:
    def __init__(self, *arguments):
        self.profile = tempfile.TemporaryDirectory()
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                         "--no-first-run", "--user-data-dir=" + self.profile.name, "--window-size=390,844",
                         *arguments):
            options.add_argument(argument)
        # A desktop window is at least 500 pixels wide; a phone's screen is emulated instead.
        options.add_experimental_option("mobileEmulation",
                                        {"deviceMetrics": {"width": 390, "height": 844, "pixelRatio": 3}})
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)

    def until(self, script):
        WebDriverWait(self.driver, FAILING, poll_frequency=0.05).until(lambda d: d.execute_script(script))
