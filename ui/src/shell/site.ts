// The origin of the Pictrail web site and service (scheme and host, no trailing slash): sent as `server`
// with every account and upload command, and the base of the site's pages the page opens. A build setting
// (VITE_SITE_ORIGIN); end-to-end tests point a running application at their own service through the shell.
import { shellBridge } from "./core";

const BUILT_IN = "https://pictrail.app";

function origin(value: string | undefined): string | undefined {
  const trimmed = value?.trim().replace(/\/+$/, "");
  return trimmed ? trimmed : undefined;
}

export const SITE_ORIGIN: string =
  origin(shellBridge()?.siteOrigin) ?? origin(import.meta.env.VITE_SITE_ORIGIN as string | undefined) ?? BUILT_IN;
