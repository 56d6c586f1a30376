// The checked readers: what they accept, and the path to the first wrong member that their errors name.
import { describe, expect, it } from "vitest";

import { type Decoder, boolean, decodeAnswer, integer, listOf, nullable, number, oneOf, pair, record, text } from "./decode";

const photo = record({ id: text, aspect: nullable(number), flag: nullable(oneOf("soft", "duplicate")) });
const shoot = record({ name: text, photos: listOf(photo), range: pair, crew: record({ lead: record({ on: boolean }) }) });
const good = {
  name: "Wedding",
  photos: [
    { id: "0", aspect: 1.5, flag: null },
    { id: "1", aspect: null, flag: "soft" },
  ],
  range: [0, 2],
  crew: { lead: { on: true } },
};

/** What decodeAnswer throws for the value. */
function refusal<T>(decoder: Decoder<T>, value: unknown): unknown {
  try {
    decodeAnswer("call", decoder, value);
  } catch (error) {
    return error;
  }
  throw new Error("the value was accepted");
}

describe("decodeAnswer", () => {
  it("passes a value of the right shape on, with only the members read", () => {
    expect(decodeAnswer("call", shoot, { ...good, extra: 1 })).toEqual(good);
    expect(decodeAnswer("call", listOf(listOf(integer)), [[1], [], [2, 3]])).toEqual([[1], [], [2, 3]]);
  });

  const wrong = (change: (value: typeof good) => unknown) => change(structuredClone(good));
  it.each([
    ["the answer itself", shoot, [], "the answer should be an object, not a list"],
    ["a top-level member", shoot, wrong((v) => ({ ...v, name: 7 })), "name should be a text, not number"],
    ["a member missing", shoot, wrong(({ range: _r, ...v }) => v), "range should be a pair of integers, not undefined"],
    ["a list that is not one", shoot, wrong((v) => ({ ...v, photos: {} })), "photos should be a list, not object"],
    ["an element", shoot, wrong((v) => ({ ...v, photos: [v.photos[0], null] })), "photos[1] should be an object, not null"],
    [
      "a member of an element",
      shoot,
      wrong((v) => ({ ...v, photos: [v.photos[0], { ...v.photos[1], flag: "blurry" }] })),
      'photos[1].flag should be "soft" or "duplicate", not string',
    ],
    ["a pair's second", shoot, wrong((v) => ({ ...v, range: [0, 1.5] })), "range[1] should be an integer, not number"],
    ["a nested record", shoot, wrong((v) => ({ ...v, crew: { lead: { on: "yes" } } })), "crew.lead.on should be true or false, not string"],
    ["a list of lists", listOf(listOf(integer)), [[1], [2, "3"]], "[1][1] should be an integer, not string"],
    ["an element at the top", listOf(photo), [{ id: "0", aspect: Infinity }], "[0].aspect should be a number, not number"],
  ] as const)("names the path to %s", (_case, decoder, value, message) => {
    expect(refusal(decoder as typeof shoot, value)).toBe(`call gave an answer of the wrong shape: ${message}`);
  });

  it("names the first wrong member of the first wrong element", () => {
    const value = [{ id: 1, aspect: "wide" }, { id: 2 }];
    expect(refusal(listOf(photo), value)).toBe("call gave an answer of the wrong shape: [0].id should be a text, not number");
  });
});
