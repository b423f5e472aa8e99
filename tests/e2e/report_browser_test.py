#!/usr/bin/env python3
"""`qel report` in a real browser: headless Chromium, driven through chromedriver by Selenium.

The page of the sample recording (with its true position as --ref), and of the same recording
without a reference point, must load with no console message of level error and no resource
fetched at all; each of its charts must be an <svg> element with a non-empty box inside the page
width, and must have drawn something: a series with a non-empty bounding box (for the
integrity strip of a run in which no check ran, its note instead). A full-page screenshot of the
first page is written to the artifacts folder, whose path the log prints.

Exit status: 0 passed, 1 failed, 77 skipped (no chromium; outside CI only, where the
skip is how a machine without a browser runs the other tests).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77
DEBIAN_PYTHON = "/usr/bin/python3"

# Charts of a page with a reference point; without one, the errors chart is a note.
PLOTS_WITH_REF = ["track", "errors", "satellites", "raim", "sky"]
PLOTS_WITHOUT_REF = ["track", "satellites", "raim", "sky"]

# Headless, sandbox-less (CI runs as root), and with every background service of the browser off:
# no update checks, no sync, no metrics; a proxy that goes nowhere and a resolver that knows no
# name, so that nothing the page or the browser might ask for leaves the machine.
CHROMIUM_ARGS = [
    "--headless",
    "--no-sandbox",
    "--disable-gpu",
    "--disable-dev-shm-usage",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-default-apps",
    "--disable-extensions",
    "--disable-sync",
    "--disable-domain-reliability",
    "--disable-client-side-phishing-detection",
    "--metrics-recording-only",
    "--no-first-run",
    "--no-pings",
    "--proxy-server=127.0.0.1:9",
    "--host-resolver-rules=MAP * ~NOTFOUND",
    "--hide-scrollbars",
    "--force-device-scale-factor=1",
    "--window-size=1100,900",
]

# What the page shows of each chart: its box, and the boxes of what it drew.
PROBE = """
const out = {};
for (const id of arguments[0]) {
  const el = document.getElementById(id);
  if (el === null) { out[id] = null; continue; }
  const r = el.getBoundingClientRect();
  const boxes = [];
  for (const g of el.querySelectorAll('g.series, g.tracks')) {
    const b = g.getBBox();
    boxes.push([b.width, b.height]);
  }
  out[id] = {tag: el.tagName.toLowerCase(), width: r.width, height: r.height, right: r.right,
             series: boxes, note: el.querySelector('text.note') !== null};
}
out.pageWidth = document.documentElement.clientWidth;
out.resources = performance.getEntriesByType('resource').map(e => e.name);
out.ready = document.readyState;
return out;
"""


def fail(message):
    print("FAIL: " + message)
    return 1


def check_page(driver, path, plots, expect_note):
    """Loads the page and returns the list of what is wrong with it."""
    problems = []
    driver.get("file://" + os.path.abspath(path))
    probe = driver.execute_script(PROBE, plots)
    for entry in driver.get_log("browser"):
        if entry.get("level") == "SEVERE":
            problems.append("console error: " + entry.get("message", ""))
    if probe["ready"] != "complete":
        problems.append("page not loaded: readyState " + probe["ready"])
    if probe["resources"]:
        problems.append("the page fetched resources: " + ", ".join(probe["resources"]))
    for plot in plots:
        p = probe[plot]
        if p is None:
            problems.append(plot + ": no element with this id")
            continue
        if p["tag"] != "svg":
            problems.append(plot + ": a <" + p["tag"] + ">, not an <svg>")
        if not (p["width"] > 0 and p["height"] > 0):
            problems.append("%s: empty box %.0f x %.0f" % (plot, p["width"], p["height"]))
        if p["right"] > probe["pageWidth"] + 1:
            problems.append("%s: runs past the page (right edge %.0f of %d)" % (plot, p["right"], probe["pageWidth"]))
        drawn = [b for b in p["series"] if b[0] > 0 or b[1] > 0]
        if plot == "raim" and expect_note:
            if not p["note"]:
                problems.append("raim: no integrity check ran, but the strip has no note saying so")
        elif not drawn:
            problems.append(plot + ": nothing drawn (series boxes %s)" % p["series"])
        print("  %-10s %4.0f x %4.0f px, %d series drawn" % (plot, p["width"], p["height"], len(drawn)))
    return problems


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qel", required=True)
    ap.add_argument("--recording", required=True)
    ap.add_argument("--truth", required=True, help="the recording's truth file (its ecef_m line)")
    ap.add_argument("--artifacts", required=True)
    args = ap.parse_args()
    in_ci = os.environ.get("CI") == "true"

    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if chromium is None:
        if in_ci:
            return fail("chromium not found (Debian package chromium; ./dev setup installs it)")
        print("SKIP: chromium not found (Debian package chromium; ./dev setup installs it)")
        return SKIP
    driver_path = shutil.which("chromedriver")
    if driver_path is None:
        return fail("chromium is here but chromedriver is not (Debian package chromium-driver)")
    try:
        from selenium import webdriver
        from selenium.webdriver.chrome.service import Service
    except ImportError:
        # Debian's python3-selenium is a module of Debian's own interpreter, which a python3
        # of another installation earlier on the PATH does not see: run again under it.
        if os.path.realpath(sys.executable) != os.path.realpath(DEBIAN_PYTHON) and os.access(DEBIAN_PYTHON, os.X_OK):
            os.execv(DEBIAN_PYTHON, [DEBIAN_PYTHON] + sys.argv)
        return fail("chromium is here but Selenium is not (Debian package python3-selenium)")

    ref = None
    with open(args.truth) as f:
        for line in f:
            if line.startswith("ecef_m"):
                ref = ",".join(line.split()[1:4])
    if ref is None:
        return fail(args.truth + ": no ecef_m line")

    os.makedirs(args.artifacts, exist_ok=True)
    page = os.path.join(args.artifacts, "report.html")
    shot = os.path.join(args.artifacts, "report.png")
    with tempfile.TemporaryDirectory() as tmp:
        bare = os.path.join(tmp, "bare.html")
        for cmd in ([args.qel, "report", "-q", "--ref", ref, "-o", page, args.recording],
                    [args.qel, "report", "-q", "-o", bare, args.recording]):
            r = subprocess.run(cmd, capture_output=True, text=True, timeout=120)
            if r.returncode != 0:
                return fail("%s exited %d: %s" % (" ".join(cmd), r.returncode, r.stderr))

        options = webdriver.ChromeOptions()
        options.binary_location = chromium
        for a in CHROMIUM_ARGS:
            options.add_argument(a)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        driver = webdriver.Chrome(service=Service(executable_path=driver_path), options=options)
        try:
            driver.set_page_load_timeout(60)
            problems = []
            print("with --ref: " + page)
            problems += check_page(driver, page, PLOTS_WITH_REF, expect_note=False)
            height = driver.execute_script("return document.documentElement.scrollHeight")
            driver.set_window_size(1100, int(height) + 20)
            driver.save_screenshot(shot)
            print("without --ref:")
            problems += check_page(driver, bare, PLOTS_WITHOUT_REF, expect_note=False)
        finally:
            driver.quit()
    print("screenshot: " + os.path.abspath(shot))
    for p in problems:
        print("FAIL: " + p)
    if problems:
        return 1
    print("report page passed in %s" % chromium)
    return 0


if __name__ == "__main__":
    sys.exit(main())
