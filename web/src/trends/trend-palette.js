// Series colours of the trend panels. Five hues chosen to stay apart for
// the common colour-vision deficiencies (blue, orange, bluish green, reddish
// purple, olive), in a darker set for the light theme and a lighter set for
// the dark one; series six to ten repeat the hues dashed, so no two series
// differ by colour alone. Every colour keeps at least 3:1 contrast against
// its theme's panel background (WCAG's figure for graphics).

export const PANEL_BACKGROUND = { light: '#ffffff', dark: '#161b22' };

export const HUES = {
  light: ['#0072B2', '#C4500A', '#007A5A', '#A8477F', '#5A6B00'],
  dark: ['#56B4E9', '#F0A050', '#3CC9A0', '#E08FC0', '#C8D050'],
};

/** Dash pattern per round through the hues: solid, then dashed. */
export const DASHES = [null, [7, 4]];

/** The look of series `i` (0-based) in `theme`: {stroke, dash}. */
export function seriesStyle(i, theme) {
  const hues = HUES[theme === 'dark' ? 'dark' : 'light'];
  return { stroke: hues[i % hues.length], dash: DASHES[Math.floor(i / hues.length) % DASHES.length] };
}

/** Relative luminance of a #rrggbb colour (WCAG 2). */
export function luminance(hex) {
  const m = /^#([0-9a-f]{6})$/i.exec(hex);
  if (!m) throw new Error(`not a #rrggbb colour: ${hex}`);
  const [r, g, b] = [0, 2, 4].map((i) => parseInt(m[1].slice(i, i + 2), 16) / 255)
    .map((v) => (v <= 0.03928 ? v / 12.92 : ((v + 0.055) / 1.055) ** 2.4));
  return 0.2126 * r + 0.7152 * g + 0.0722 * b;
}

/** Contrast ratio of two colours, from 1 to 21. */
export function contrastRatio(a, b) {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}
