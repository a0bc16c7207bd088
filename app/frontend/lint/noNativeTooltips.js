// No native tooltips: the engine draws a `title` on the screen, where it may
// cross the window's edges, so hover texts go in `data-tooltip` (src/ui/tooltip.tsx).
// A component may still take a `title` prop it shows as its own heading: those are named in `titledComponents`.

function elementName(name) {
  if (name.type === "JSXIdentifier") return name.name;
  if (name.type === "JSXMemberExpression") return `${elementName(name.object)}.${name.property.name}`;
  return null;
}

const isIntrinsic = (name) => /^[a-z]/.test(name);

export const noNativeTooltips = {
  meta: {
    type: "problem",
    docs: { description: "hover texts are drawn by the page, never as a native title tooltip" },
    schema: [
      {
        type: "object",
        properties: { titledComponents: { type: "array", items: { type: "string" } } },
        additionalProperties: false,
      },
    ],
    messages: {
      attribute:
        "A title attribute is drawn as a native tooltip outside the window: use data-tooltip (and an aria-label where it was the name).",
      component:
        "{{component}} passes title to an element, which draws it as a native tooltip: use data-tooltip, or add {{component}} to titledComponents if title is its heading.",
      script: "Setting a title from a script draws a native tooltip: set the data-tooltip attribute instead.",
    },
  },
  create(context) {
    const titled = new Set(context.options[0]?.titledComponents ?? []);
    return {
      JSXAttribute(node) {
        if (node.name.type !== "JSXIdentifier" || node.name.name !== "title") return;
        const component = elementName(node.parent.name);
        if (component === null || titled.has(component)) return;
        if (isIntrinsic(component)) context.report({ node, messageId: "attribute" });
        else context.report({ node, messageId: "component", data: { component } });
      },
      "AssignmentExpression > MemberExpression.left[property.name='title']"(node) {
        if (node.object.type === "Identifier" && node.object.name === "document") return;
        context.report({ node, messageId: "script" });
      },
      "CallExpression[callee.property.name='setAttribute']"(node) {
        const first = node.arguments[0];
        if (first?.type === "Literal" && first.value === "title") context.report({ node, messageId: "script" });
      },
    };
  },
};

export default { rules: { "no-native-tooltips": noNativeTooltips } };
