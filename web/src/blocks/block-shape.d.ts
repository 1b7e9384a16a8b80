// The members a block has at run time that its mixins (block-document.js,
// block-draw.js, block-input.js) use: set by Object.assign in makeElement, by
// the other mixins, or methods of Block itself. The mixins' methods are copied
// onto Block (mixInto), so each mixin sees the whole block as `this`.

import type { ViewContext } from '../app/view-context.js';
import type { TuningSession } from './tuning.js';
import type { BlockDocument } from './block-document.js';
import type { BlockDrawing } from './block-draw.js';
import type { BlockInput } from './block-input.js';


export interface BlockShape {
  app: ViewContext;
  handle: number;
  kind: string;
  family: string;
  value: number;
  target: number;
  display: number;
  visible: boolean;
  stale: boolean;
  valueState: { live: boolean; quality: string; text: string; reason: string };
  isGauge: boolean;
  built: boolean;
  cachedDue: boolean;
  readonly displaySettings: { label: string; unit: string; [k: string]: any };
  pressed: boolean;
  size: { w: number; h: number };
  fg: string | null;
  bg: string | null;
  label: string;
  disabledReason: string;
  inputEnabled: boolean;
  keyActive: boolean;
  callbackState: string;
  refusal: string;
  // The parts of its element (makeElement).
  element: HTMLElement;
  title: HTMLElement;
  meta: HTMLElement;
  badge: HTMLElement;
  editButton: HTMLButtonElement;
  surface: HTMLElement;
  svg: SVGSVGElement;
  dyn: SVGSVGElement;
  nodata: HTMLElement;
  nodataText: HTMLElement;
  refusalEl: HTMLElement;
  // The host's record and what it draws.
  doc: any;
  texts: any;
  widget: any;
  tuning: TuningSession | null;
  repeatTimer: ReturnType<typeof setTimeout> | undefined;
  wheelTimer: ReturnType<typeof setTimeout> | undefined;
  // Read by destroy(); nothing sets it now.
  editState?: { timer?: ReturnType<typeof setTimeout> };
  // Methods of Block (block.js) the mixins call.
  markDirty(): void;
  isControl(): boolean;
  setKind(kind: string): void;
  showLabel(): void;
  setIncoming(v: number, opts?: { jump?: boolean }): void;
  setLocal(v: number): void;
  sendTuning(event: string, value: number): void;
  writeRefused(message: string): void;
  refuseOperation(): boolean;
  // Methods one mixin calls on another.
  scaleRange(): { min: number; max: number };
  bindRadios(): void;
  placeGrip(): void;
  reportCachedValues(force?: boolean): void;
}

declare module './block.js' {
  interface Block extends BlockDocument, BlockDrawing, BlockInput {}
}
declare module './block-document.js' {
  interface BlockDocument extends BlockShape {}
}
declare module './block-draw.js' {
  interface BlockDrawing extends BlockShape {}
}
declare module './block-input.js' {
  interface BlockInput extends BlockShape {}
}
