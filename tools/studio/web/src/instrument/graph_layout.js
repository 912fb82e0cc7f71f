// Where the instrument graph draws its modules: a layered layout (dagre) with the signal flowing
// left to right, sources in the first layers and the root (the Output) last. Each node is a box
// with its name and kind on top and a row per input of its kind (the wire's end, the input's name)
// under them; its output leaves from the right edge. The layout depends only on the modules, their
// kinds and links, so a parameter change never moves a box.
import dagre from '@dagrejs/dagre';
import { kindOf } from './model.js';

export const NODE_WIDTH = 134;
export const NODE_HEAD = 38;
export const PORT_ROW = 17;
const NODE_FOOT = 6;

export const nodeHeight = (inputs) => NODE_HEAD + inputs * PORT_ROW + NODE_FOOT;

// What the layout depends on, as a text: a new state with the same graph keeps the drawing.
export const graphKey = (modules) => JSON.stringify(modules.map((m) => [m.name, m.kind, m.inputs, m.reachable]));

// { nodes: [{ index, x, y, w, h, inputs: [{ x, y }], out: { x, y } }], width, height }; x and y
// are the box's top left corner.
export function layoutGraph(modules, kinds) {
  const g = new dagre.graphlib.Graph({ multigraph: true });
  g.setGraph({ rankdir: 'LR', nodesep: 14, ranksep: 34, edgesep: 8, marginx: 16, marginy: 14 });
  g.setDefaultEdgeLabel(() => ({}));
  modules.forEach((m, i) => {
    g.setNode(String(i), { width: NODE_WIDTH, height: nodeHeight(kindOf(kinds, m.kind).inputs.length) });
  });
  modules.forEach((m, i) =>
    m.inputs.forEach((source, input) => {
      if (source >= 0 && source !== i && source < modules.length) g.setEdge(String(source), String(i), {}, `${i}:${input}`);
    }),
  );
  dagre.layout(g);
  const nodes = modules.map((m, index) => {
    const n = g.node(String(index));
    const x = n.x - n.width / 2;
    const y = n.y - n.height / 2;
    const inputs = kindOf(kinds, m.kind).inputs.map((_, j) => ({ x, y: y + NODE_HEAD + j * PORT_ROW + PORT_ROW / 2 }));
    return { index, x, y, w: n.width, h: n.height, inputs, out: { x: x + n.width, y: y + NODE_HEAD / 2 } };
  });
  const { width = 0, height = 0 } = g.graph();
  return { nodes, width, height };
}

// A wire from an output to an input, as an SVG path: a curve that leaves to the right and arrives
// from the left; a wire going back (to a box further left, or to itself) loops around.
export function wirePath(from, to) {
  const dx = to.x - from.x;
  if (dx >= 24) {
    const c = Math.max(30, dx / 2);
    return `M${from.x},${from.y} C${from.x + c},${from.y} ${to.x - c},${to.y} ${to.x},${to.y}`;
  }
  const lift = Math.min(from.y, to.y) - 28;
  return `M${from.x},${from.y} C${from.x + 60},${from.y} ${from.x + 60},${lift} ${(from.x + to.x) / 2},${lift} S${to.x - 60},${to.y} ${to.x},${to.y}`;
}
