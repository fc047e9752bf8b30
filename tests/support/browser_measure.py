#!/usr/bin/env python3
"""Opens a page in headless Chromium at a given window width, over the
browser's debugging pipe (no network port), and measures how the exported
grids fit it. Usage: browser_measure.py BROWSER PROFILE URL WIDTH PICTURE
Prints one JSON object: {"window": innerWidth, "scroll": the page's scroll
width, "grids": [{"box", "content", "grid", "row", "rowBox"}, ...]} with,
for each grid, the width of its box and of the box's content, the grid's
drawn width, and the widest row's content and the row's box; writes a
screenshot of the window to PICTURE. Exits with status 1 and the fault."""
import base64
import json
import os
import subprocess
import sys

MEASURE = """(() => {
  const grids = [];
  for (const box of document.querySelectorAll('.lastcallers')) {
    const grid = box.querySelector('.lc-screen');
    let row = 0, rowBox = 0;
    for (const r of grid.querySelectorAll('.lc-row')) {
      row = Math.max(row, r.scrollWidth);
      rowBox = r.clientWidth;
    }
    grids.push({box: box.clientWidth, content: box.scrollWidth,
                grid: Math.round(grid.getBoundingClientRect().width), row, rowBox});
  }
  return {window: innerWidth, scroll: document.documentElement.scrollWidth, grids};
})()"""


class Browser:
    def __init__(self, program, profile):
        self.commands_read, self.commands = os.pipe()
        self.answers, self.answers_written = os.pipe()
        arguments = [program, "--headless", "--disable-gpu", "--no-first-run",
                     "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--hide-scrollbars", "--remote-debugging-pipe",
                     "--user-data-dir=" + profile]
        if os.geteuid() == 0:
            arguments.append("--no-sandbox")  # the sandbox refuses to run as root

        def pipes_at_3_and_4():
            os.dup2(self.commands_read, 3)
            os.dup2(self.answers_written, 4)

        self.process = subprocess.Popen(arguments, pass_fds=(3, 4), preexec_fn=pipes_at_3_and_4,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(self.commands_read)
        os.close(self.answers_written)
        self.reader = os.fdopen(self.answers, "rb")
        self.pending = b""
        self.next_id = 0
        self.events = []

    def message(self):
        while b"\0" not in self.pending:
            chunk = self.reader.read1(65536)
            if not chunk:
                raise RuntimeError("the browser ended")
            self.pending += chunk
        text, self.pending = self.pending.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=None):
        self.next_id += 1
        command = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            command["sessionId"] = session
        os.write(self.commands, json.dumps(command).encode() + b"\0")
        while True:
            answer = self.message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer["result"]
            self.events.append(answer)

    def wait_for(self, method):
        while True:
            for index, event in enumerate(self.events):
                if event.get("method") == method:
                    del self.events[index]
                    return event
            self.events.append(self.message())

    def close(self):
        try:
            self.call("Browser.close")
        except RuntimeError:
            pass
        self.process.wait(timeout=30)


def main():
    program, profile, url, width, picture = sys.argv[1:6]
    browser = Browser(program, profile)
    try:
        target = browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = browser.call("Target.attachToTarget",
                               {"targetId": target, "flatten": True})["sessionId"]
        browser.call("Page.enable", session=session)
        browser.call("Emulation.setDeviceMetricsOverride",
                     {"width": int(width), "height": 900, "deviceScaleFactor": 1,
                      "mobile": False}, session)
        browser.call("Page.navigate", {"url": url}, session)
        browser.wait_for("Page.loadEventFired")
        measured = browser.call("Runtime.evaluate",
                                {"expression": MEASURE, "returnByValue": True},
                                session)["result"]["value"]
        shot = browser.call("Page.captureScreenshot", {"format": "png"}, session)
        with open(picture, "wb") as out:
            out.write(base64.b64decode(shot["data"]))
    except (RuntimeError, KeyError, OSError) as fault:
        print(fault, file=sys.stderr)
        browser.process.kill()
        sys.exit(1)
    browser.close()
    json.dump(measured, sys.stdout)


main()
