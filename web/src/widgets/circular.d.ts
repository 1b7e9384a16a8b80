// The circular gauge as the rest of the page sees it. circular.js is being
// reworked elsewhere and joins the type check (and this file goes) once it
// declares the members it sets at run time.
import type { BuildArgs } from './widget-shape.js';

export class CircularWidget {
  constructor(svg: SVGSVGElement);
  svg: SVGSVGElement;
  dyn?: SVGSVGElement;
  build(args: BuildArgs): any;
  render(value: number, opts?: object): void;
  grip(): any;
  valueAt(x: number, y: number): number;
  [k: string]: any;
}
