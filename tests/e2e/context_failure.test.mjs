// A context that cannot be built ends the program with status 101 before any window exists.
import assert from "node:assert/strict";
import { spawnSync } from "node:child_process";
import { test } from "node:test";

import { app, freshDataHome } from "./harness.mjs";

test("a context that cannot be built ends with status 101 and no window", () => {
  const env = { ...process.env, PICTRAIL_TEST_FAIL_CONTEXT: "1", XDG_DATA_HOME: freshDataHome() };
  delete env.DISPLAY; // a window would need a display: the program must end before it asks for one
  delete env.WAYLAND_DISPLAY;
  const result = spawnSync(app, [], { env, encoding: "utf8", timeout: 20000 });
  assert.equal(result.status, 101);
  const lines = result.stderr.trim().split("\n");
  assert.equal(lines.length, 1, result.stderr);
  assert.match(lines[0], /context failed during its creation/);
});
