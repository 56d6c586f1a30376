// The page in the real application: shown by itself after its first render, served from the embedded
// files, reaching the native side only through the bridge and only as the permission list allows.
import assert from "node:assert/strict";
import { test } from "node:test";

import { Key, call, inPage, launch, sleep, until } from "./harness.mjs";

test("the page, its bridge and its origin", async (t) => {
  const session = await launch();
  const { driver } = session;
  t.after(() => session.close());

  await t.test("the page shows its window after its first render", async () => {
    await until(async () => (await inPage(driver, () => window.__pictrailBoot ?? null)).value === "shown", 10000,
      "the page's show");
    assert.deepEqual(await call(driver, "window:is_visible"), { value: true });
    assert.deepEqual(await inPage(driver, () => document.getElementById("root").childElementCount > 0), { value: true });
  });

  await t.test("files come from the embedded table; anything else is an empty 404", async () => {
    const result = await inPage(driver, async () => {
      const page = await fetch("/index.html");
      const missing = await fetch("/assets/missing.js");
      return [page.status, page.headers.get("content-type"), missing.status, (await missing.text()).length];
    });
    assert.deepEqual(result, { value: [200, "text/html; charset=utf-8", 404, 0] });
  });

  await t.test("commands and shell operations answer or are refused with plain text", async () => {
    const cases = [
      ["no_such_command", {}, { rejected: "command no_such_command not found" }],
      ["Cull_Run", {}, { rejected: "command Cull_Run not found" }],
      ["window:set_size", { width: 10, height: 10 }, { rejected: "window:set_size is not allowed" }],
      ["window:hide", {}, { rejected: "window:hide is not allowed" }],
      ["fs:read_file", { path: "/etc/passwd" }, { rejected: "fs:read_file is not allowed" }],
      ["updater:install", { version: "9.9.9" },
        { rejected: "No update to 9.9.9 has been found: check for updates again." }],
      ["window:is_maximized", {}, { value: false }],
      ["app:version", {}, { value: "0.2.0" }],
    ];
    for (const [cmd, args, expected] of cases) {
      assert.deepEqual(await call(driver, cmd, args), expected, cmd);
    }
  });

  await t.test("native events reach the page's listeners", async () => {
    const result = await inPage(driver, async () => {
      const bridge = window.__PICTRAIL__;
      const eventually = async (done) => {
        while (!done()) await new Promise((resolve) => setTimeout(resolve, 20));
      };
      const seen = [];
      const id = await bridge.listen("e2e-ping", (e) => seen.push(e.payload));
      await bridge.invoke("event:emit", { event: "e2e-ping", payload: { n: 1 } });
      await eventually(() => seen.length > 0);
      await bridge.unlisten("e2e-ping", id);
      // Events arrive in the order they were sent: once a later one is in, the unheard one would be too.
      let later = false;
      const next = await bridge.listen("e2e-pong", () => { later = true; });
      await bridge.invoke("event:emit", { event: "e2e-ping", payload: { n: 2 } });
      await bridge.invoke("event:emit", { event: "e2e-pong", payload: {} });
      await eventually(() => later);
      await bridge.unlisten("e2e-pong", next);
      return seen;
    });
    assert.deepEqual(result, { value: [{ n: 1 }] });
  });

  await t.test("a frame of another origin cannot invoke a command", async () => {
    // The page's policy keeps scripts out of frames: WebDriver runs this one inside the frame itself.
    await inPage(driver, () => {
      const frame = document.createElement("iframe");
      frame.setAttribute("sandbox", "allow-scripts"); // an opaque origin
      frame.srcdoc = "<p>another origin</p>";
      document.body.appendChild(frame);
      return new Promise((resolve) => frame.addEventListener("load", resolve, { once: true }));
    });
    await driver.switchTo().frame(0);
    let result;
    try {
      result = await driver.executeAsyncScript(`const done = arguments[arguments.length - 1];
        const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.pictrail;
        const report = (outcome) => done({ value: { bridge: typeof window.__PICTRAIL__, outcome } });
        if (!channel) report("no channel");
        else channel.postMessage(JSON.stringify({ token: "guess", cmd: "cull_focus", args: { index: 0 } }))
          .then(() => report("accepted"), (e) => report(e.message));`);
    } finally {
      await driver.switchTo().defaultContent();
      await inPage(driver, () => document.querySelector("iframe")?.remove());
    }
    assert.equal(result.value.bridge, "undefined");
    assert.match(result.value.outcome, /^(no channel|the command bridge only serves the application's own page)$/);

    // The top frame without the bridge's token is refused just the same.
    const direct = await inPage(driver, () =>
      window.webkit.messageHandlers.pictrail.postMessage(JSON.stringify({ cmd: "cull_focus", args: { index: 0 } })));
    assert.deepEqual(direct, { rejected: "the command bridge only serves the application's own page" });
  });

  await t.test("the window never leaves our origin", async () => {
    for (const target of ["https://example.invalid/", "file:///etc/hostname", "data:text/html,<p>x</p>"]) {
      await inPage(driver, (url) => { window.location.href = url; }, target);
      await sleep(300);
      assert.equal(await driver.getCurrentUrl(), "app://localhost/index.html", target);
    }
  });

  await t.test("Ctrl with plus or minus does not zoom the page", async () => {
    const before = await inPage(driver, () => [window.innerWidth, window.devicePixelRatio]);
    await driver.actions().keyDown(Key.CONTROL).sendKeys("+").sendKeys("=").sendKeys("-").keyUp(Key.CONTROL).perform();
    await sleep(200);
    assert.deepEqual(await inPage(driver, () => [window.innerWidth, window.devicePixelRatio]), before);
  });

  await t.test("the pre-paint attributes follow the stored theme and preferences", async () => {
    const cases = [
      [{}, "light", null],
      [{ "pictrail.theme": "dark" }, "dark", null],
      [{ "pictrail.theme": "system" }, null, null],
      [{ "pictrail.theme": "blue" }, "light", null],
      [{ "pictrail.theme": "dark", "pictrail.prefs": '{"stripSize":"l"}' }, "dark", "l"],
      [{ "pictrail.prefs": '{"stripSize":"s","peekZoom":3}' }, "light", "s"],
      [{ "pictrail.prefs": '{"stripSize":"m"}' }, "light", null],
      [{ "pictrail.prefs": "{not json" }, "light", null],
    ];
    for (const [stored, theme, strip] of cases) {
      await inPage(driver, (stored) => {
        localStorage.clear();
        for (const [key, value] of Object.entries(stored)) localStorage.setItem(key, value);
      }, stored);
      await driver.navigate().refresh();
      const seen = await inPage(driver, () => [
        document.documentElement.getAttribute("data-theme"),
        document.documentElement.getAttribute("data-strip"),
      ]);
      assert.deepEqual(seen, { value: [theme, strip] }, JSON.stringify(stored));
    }
  });
});
