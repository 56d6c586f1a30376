// The part of a long list of equal rows that is drawn: the rows in view and a margin either side. The rest
// is only the space it takes, so that a change to one row lays out a few dozen rows, not thousands.

/** Rows drawn beyond each edge of the view. */
export const LIST_OVERSCAN_ROWS = 20;

export interface ListGeometry {
  /** Items in the list. */
  count: number;
  /** Items side by side in one row. */
  columns: number;
  /** Distance in pixels from the top of one row to the top of the next. */
  stride: number;
}

export interface ListView {
  /** Scroll position of the list's content, in pixels from the top of its first row. */
  top: number;
  /** Height of the part shown. */
  height: number;
}

/** The items to draw, [first, end), in whole rows; also the space before and after them in pixels. */
export function listWindow(
  { count, columns, stride }: ListGeometry,
  { top, height }: ListView,
  overscan = LIST_OVERSCAN_ROWS,
): { first: number; end: number; before: number; after: number } {
  const rows = Math.ceil(count / columns);
  const firstRow = Math.max(0, Math.min(rows, Math.floor(top / stride) - overscan));
  const endRow = Math.max(firstRow, Math.min(rows, Math.ceil((top + Math.max(height, 0)) / stride) + overscan));
  return {
    first: firstRow * columns,
    end: Math.min(count, endRow * columns),
    before: firstRow * stride,
    after: (rows - endRow) * stride,
  };
}

/**
 * The scroll position that brings item `index` into view by the least movement (`itemHeight` of it), or
 * null when it is in view already.
 */
export function scrollToShow(
  index: number,
  { columns, stride }: Omit<ListGeometry, "count">,
  { top, height }: ListView,
  itemHeight = stride,
): number | null {
  const itemTop = Math.floor(index / columns) * stride;
  if (itemTop < top) return itemTop;
  if (itemTop + itemHeight > top + height) return Math.max(0, itemTop + itemHeight - height);
  return null;
}
