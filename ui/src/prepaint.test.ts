// The page's pre-paint script, run as the page runs it, against a fake storage and root element.
import { readFileSync } from "node:fs";
import { describe, expect, it } from "vitest";

const html = readFileSync(new URL("../index.html", import.meta.url), "utf8");
const match = /<script>([\s\S]*?)<\/script>/.exec(html);
const source = match?.[1] ?? "";

function runPrePaint(stored: Record<string, string>, storageFails = false): Record<string, string> {
  const attributes: Record<string, string> = {};
  const localStorage = {
    getItem(key: string): string | null {
      if (storageFails) throw new Error("storage unavailable");
      return stored[key] ?? null;
    },
  };
  const document = {
    documentElement: {
      setAttribute(name: string, value: string) {
        attributes[name] = value;
      },
    },
  };
  new Function("localStorage", "document", source)(localStorage, document);
  return attributes;
}

describe("pre-paint script", () => {
  it("comes first in the page", () => {
    expect(source).not.toBe("");
    expect(html.indexOf("<script>")).toBeLessThan(html.indexOf('<script type="module"'));
  });

  it.each([
    [{}, "light"],
    [{ "pictrail.theme": "light" }, "light"],
    [{ "pictrail.theme": "dark" }, "dark"],
    [{ "pictrail.theme": "blue" }, "light"],
    [{ "pictrail.theme": "" }, "light"],
    [{ "pictrail.theme": "system" }, undefined],
  ])("theme %j gives data-theme %s", (stored, theme) => {
    expect(runPrePaint(stored)["data-theme"]).toBe(theme);
  });

  it.each([
    [undefined, undefined],
    ['{"stripSize":"s"}', "s"],
    ['{"stripSize":"l","peekZoom":3}', "l"],
    ['{"stripSize":"m"}', undefined],
    ['{"stripSize":"xl"}', undefined],
    ['{"peekZoom":3}', undefined],
    ["not json", undefined],
    ["null", undefined],
  ])("prefs %s give data-strip %s", (prefs, strip) => {
    const stored: Record<string, string> = { "pictrail.theme": "dark" };
    if (prefs !== undefined) stored["pictrail.prefs"] = prefs;
    const attributes = runPrePaint(stored);
    expect(attributes["data-strip"]).toBe(strip);
    expect(attributes["data-theme"]).toBe("dark"); // set before the prefs were read, kept on their failure
  });

  it("keeps quiet when storage is unavailable", () => {
    expect(runPrePaint({}, true)).toEqual({});
  });
});
