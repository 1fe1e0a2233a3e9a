// One face for the two drivers: a Playwright page (Chromium) wrapped to
// offer what lib/firefox.mjs's page offers, so that a check runs on
// either: goto(url), evaluate(fn, arg), click(selector) (a real click),
// press(key) (a real key), screenshot(file), waitForTimeout(ms).
export function playwrightPage(page) {
  return {
    goto: (url) => page.goto(url),
    evaluate: (fn, arg) => page.evaluate(fn, arg),
    click: (selector) => page.click(selector),
    press: (key) => page.keyboard.press(key),
    screenshot: (file) => page.screenshot({ path: file }),
    waitForTimeout: (ms) => page.waitForTimeout(ms),
  };
}
