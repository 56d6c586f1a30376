import { describe, expect, it } from "vitest";

import { fittedSize, setFitArea } from "./fitted";

describe("fittedSize", () => {
  it.each([
    // area width, height, scale, aspect: device size
    [1000, 600, 1, 1.5, { width: 900, height: 600 }],
    [1000, 600, 1, 2, { width: 1000, height: 500 }],
    [1000, 600, 2, 1.5, { width: 1800, height: 1200 }],
    [1000, 600, 1, 2 / 3, { width: 400, height: 600 }],
  ])("fits %s x %s at %s to aspect %s", (width, height, scale, aspect, size) => {
    setFitArea(width, height, scale);
    expect(fittedSize(aspect)).toEqual(size);
  });

  it("has no size for a picture without a shape", () => {
    setFitArea(1000, 600, 1);
    expect(fittedSize(0)).toBeNull();
    expect(fittedSize(Number.NaN)).toBeNull();
  });
});
