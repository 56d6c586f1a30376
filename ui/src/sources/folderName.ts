/**
 * The display name of a folder path: its last segment, trailing separators ("/" or "\") ignored.
 * "C:\Shoots\Wedding\" gives "Wedding", "D:\" gives "D:", a path of separators only gives "".
 */
export function folderName(path: string): string {
  const trimmed = path.replace(/[/\\]+$/, "");
  const cut = Math.max(trimmed.lastIndexOf("/"), trimmed.lastIndexOf("\\"));
  return trimmed.slice(cut + 1);
}
