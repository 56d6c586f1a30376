// The interface's 36 icons: one stroke set, each drawn in a 24 x 24 view box without fill, stroked in the
// current text colour 2 units wide with round caps and joins, hidden from assistive technology. Extra
// attributes (a class, a size) pass through. Only these icons are bundled.
import {
  Check,
  ChevronDown,
  ChevronLeft,
  ChevronRight,
  CircleAlert,
  CircleCheck,
  Copy,
  Droplet,
  ExternalLink,
  EyeOff,
  Folder,
  FolderOpen,
  FolderSync,
  Image,
  Images,
  Info,
  Keyboard,
  Layers,
  LayoutGrid,
  List,
  LogOut,
  PanelLeft,
  Pencil,
  Play,
  Scan,
  Send,
  Settings,
  Square,
  Sun,
  Trash,
  Undo2,
  User,
  X,
  Zap,
  ZoomIn,
  ZoomOut,
  type LucideIcon,
  type LucideProps,
} from "lucide-react";
import type { ReactElement } from "react";

import type { Flag } from "../shell/commands";

export type IconProps = Omit<LucideProps, "ref">;
export type Icon = (props: IconProps) => ReactElement;

function stroke(Drawing: LucideIcon, name: string): Icon {
  const icon = (props: IconProps) => (
    <Drawing size={16} strokeWidth={2} absoluteStrokeWidth={false} aria-hidden="true" focusable="false" {...props} />
  );
  icon.displayName = `Icons.${name}`;
  return icon;
}

export const Icons = {
  Folder: stroke(Folder, "Folder"),
  FolderOpen: stroke(FolderOpen, "FolderOpen"),
  Send: stroke(Send, "Send"),
  Trash: stroke(Trash, "Trash"),
  Undo: stroke(Undo2, "Undo"),
  ZoomIn: stroke(ZoomIn, "ZoomIn"),
  ZoomOut: stroke(ZoomOut, "ZoomOut"),
  Sun: stroke(Sun, "Sun"),
  Check: stroke(Check, "Check"),
  X: stroke(X, "X"),
  ChevronLeft: stroke(ChevronLeft, "ChevronLeft"),
  ChevronRight: stroke(ChevronRight, "ChevronRight"),
  ChevronDown: stroke(ChevronDown, "ChevronDown"),
  Pencil: stroke(Pencil, "Pencil"),
  LogOut: stroke(LogOut, "LogOut"),
  Play: stroke(Play, "Play"),
  Stop: stroke(Square, "Stop"),
  Alert: stroke(CircleAlert, "Alert"),
  CheckCircle: stroke(CircleCheck, "CheckCircle"),
  Info: stroke(Info, "Info"),
  Layers: stroke(Layers, "Layers"),
  Image: stroke(Image, "Image"),
  ListIcon: stroke(List, "ListIcon"),
  Grid: stroke(LayoutGrid, "Grid"),
  Droplet: stroke(Droplet, "Droplet"),
  EyeOff: stroke(EyeOff, "EyeOff"),
  Copy: stroke(Copy, "Copy"),
  FolderSync: stroke(FolderSync, "FolderSync"),
  Zap: stroke(Zap, "Zap"),
  Scan: stroke(Scan, "Scan"),
  PanelLeft: stroke(PanelLeft, "PanelLeft"),
  Images: stroke(Images, "Images"),
  User: stroke(User, "User"),
  Settings: stroke(Settings, "Settings"),
  ExternalLink: stroke(ExternalLink, "ExternalLink"),
  Keyboard: stroke(Keyboard, "Keyboard"),
} satisfies Record<string, Icon>;

export type IconName = keyof typeof Icons;

/** The icon of each flag a photo can carry. */
export const FLAG_ICONS: Record<Flag, Icon> = {
  soft: Icons.Droplet,
  eyes_closed: Icons.EyeOff,
  exposure: Icons.Sun,
  duplicate: Icons.Copy,
};
