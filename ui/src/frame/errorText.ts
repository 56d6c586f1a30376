/** The text to show for a failure: an Error's message, else the value as text (commands reject with text). */
export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error);
}
