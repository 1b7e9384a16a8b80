// What block-draw.js hands a widget's build(), and the members widgets gain at
// run time (Object.assign in build, the moving layer set by block.js).

/** A rectangle of the drawing, in SVG units. */
export interface Area { x: number; y: number; w: number; h: number }

/** The colour of a text read on the card: an RGB triple or null for the default, a fallback, a contrast ratio. */
export type Ink = (rgb: any, fallback?: string, ratio?: number) => string;

export interface BuildArgs {
  doc: any;
  area: Area;
  fg?: string | null;
  /** Display settings of the block (display.js). */
  display?: { unit?: string; [k: string]: any };
  ink?: Ink;
  plateInk?: Ink;
  paint?: (rgb: any, opacity: number) => { color: string; opacity: number };
  [k: string]: any;
}

declare module './linear.js' {
  interface LinearWidget {
    dyn?: SVGSVGElement;
    sc: { min: number; max: number; log?: boolean; [k: string]: any };
    horizontal: boolean; slider: boolean; flip: boolean;
    t0: number; t1: number; c: number; trackT: number; thumbR: number;
  }
}
declare module './customgauge.js' {
  interface CustomGaugeWidget {
    dyn?: SVGSVGElement;
    cx: number; cy: number; r: number; sw: number; a0: number; geom: any;
    angle: (v: number) => number;
    tx: number; tw: number; pos: any;
  }
}
declare module './switches.js' {
  interface SwitchWidget { dyn?: SVGSVGElement; x: number; y: number; w: number; h: number }
  interface RotaryWidget { dyn?: SVGSVGElement; cx: number; cy: number; R: number }
}
declare module './button.js' {
  interface ButtonWidget { dyn?: SVGSVGElement }
}
declare module './lamp.js' {
  interface LampWidget { dyn?: SVGSVGElement }
}
