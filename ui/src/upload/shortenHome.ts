// A watch folder as the view shows it: a leading home folder written as "~".

// Each works on the result of the one before; "Users" and "home" only as written.
const HOMES = [/^\/Users\/[^/]+/, /^\/home\/[^/]+/, /^[A-Za-z]:\\Users\\[^\\]+/];

export function shortenHome(path: string): string {
  return HOMES.reduce((shown, home) => shown.replace(home, "~"), path);
}
