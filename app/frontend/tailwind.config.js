import animate from "tailwindcss-animate";

// The one dark theme: every colour is a token holding an HSL triplet
// (src/index.css), so any colour takes an opacity ("/40", "/[0.08]").
const token = (name) => `hsl(var(--${name}) / <alpha-value>)`;
const tokens = [
  "chrome",
  "canvas",
  "header",
  "panel",
  "modal",
  "control",
  "panel-hover",
  "raised",
  "selected",
  "chip",
  "tile",
  "brand",
  "brand-blue",
  "info",
  "attention",
  "attention-text",
  "lilac",
  "line-hairline",
  "line-card",
  "line-control",
  "line-strong",
];

/** @type {import('tailwindcss').Config} */
export default {
  darkMode: "class",
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      colors: {
        ...Object.fromEntries(tokens.map((t) => [t, token(t)])),
        text: { DEFAULT: token("text"), secondary: token("text-secondary"), muted: token("text-muted"), label: token("text-label") },
        background: token("background"),
        foreground: token("foreground"),
        card: { DEFAULT: token("card"), foreground: token("card-foreground") },
        popover: { DEFAULT: token("popover"), foreground: token("popover-foreground") },
        primary: { DEFAULT: token("primary"), foreground: token("primary-foreground") },
        secondary: { DEFAULT: token("secondary"), foreground: token("secondary-foreground") },
        muted: { DEFAULT: token("muted"), foreground: token("muted-foreground") },
        accent: { DEFAULT: token("accent"), foreground: token("accent-foreground") },
        destructive: { DEFAULT: token("destructive"), foreground: token("destructive-foreground") },
        border: token("border"),
        input: token("input"),
        ring: token("ring"),
      },
      borderRadius: {
        lg: "var(--radius)",
        md: "calc(var(--radius) - 4px)",
        sm: "calc(var(--radius) - 8px)",
      },
      fontFamily: {
        sans: ["Figtree", "Segoe UI", "system-ui", "sans-serif", "Apple Color Emoji", "Segoe UI Emoji", "Noto Color Emoji"],
        mono: ["JetBrains Mono", "SFMono-Regular", "Menlo", "Monaco", "Consolas", "Liberation Mono", "Courier New", "monospace"],
      },
      spacing: { page: "32px", chrome: "48px", sidebar: "232px" },
      boxShadow: {
        focus: "0 0 0 3px hsl(var(--brand) / 0.3)",
        dialog: "0 30px 80px hsl(var(--modal))",
        toast: "0 16px 40px rgb(0 0 0 / 0.5)",
      },
      transitionTimingFunction: { DEFAULT: "cubic-bezier(0.4, 0, 0.2, 1)" },
      transitionDuration: { DEFAULT: "150ms" },
      keyframes: {
        indeterminate: { "0%": { transform: "translateX(-120%)" }, "100%": { transform: "translateX(360%)" } },
      },
      animation: {
        spin: "spin 1s linear infinite",
        pulse: "pulse 2s cubic-bezier(0.4, 0, 0.6, 1) infinite",
        indeterminate: "indeterminate 1.2s ease-in-out infinite",
      },
    },
  },
  plugins: [animate],
};
