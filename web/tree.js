// The operator tree of a query, read from the text the engine gives for it
// (worker.js's `tree`, from EXPLAIN where the language has it) and drawn
// as nested HTML lists. The text it reads, one node per line:
//
//   OPERATOR [COLUMN, COLUMN, ...] (N rows)
//     CHILD ...
//
// A child is indented deeper than its parent (spaces, or the tree-drawing
// characters | + - ` and their box-drawing forms). The row count ends the
// line, as "N rows" (or "(N rows)", "rows: N"); before it the columns, as
// "[a, b]" (or "columns: a, b"); each is optional, and the rest is the
// operator. Lines of the console's echo (Passing the
// following arguments..., Command: ...) and blank lines are passed over.
// Without such text the tree is the query's top node alone, made from its
// result. Everything is shown as text, never as HTML.
'use strict';

// The nodes of the text, each {operator, columns, rows, children}, the
// roots in order; [] when it holds none.
function parseTree(text) {
  const roots = [];
  const stack = [];
  for (const raw of String(text).split('\n')) {
    if (raw.trim() === '' || /^(Passing the following arguments|Command: )/.test(raw)) continue;
    let indent = raw.match(/^[\s|+`\-\u2500-\u257f]*/)[0].length;
    // A union or a difference is the operator + or -, which the indent
    // took: a line with nothing before its columns or count has its last
    // + or - back as the operator.
    const sign = raw.slice(0, indent).match(/[+-]\s*$/);
    if (sign && /^(\[|columns?\s*[:=]|\(?\d+ rows?\b|rows?\s*[:=]|$)/.test(raw.slice(indent))) indent = sign.index;
    let rest = raw.slice(indent).trim();
    let rows = null;
    const count = rest.match(/[\s,;:|(]*(?:\b(\d+) rows?|\brows?\s*[:=]?\s*(\d+))\)?\s*$/);
    if (count) {
      rows = Number(count[1] ?? count[2]);
      rest = rest.slice(0, count.index).trim();
    }
    let columns = null;
    const list = rest.match(/[\s,;:|]*(?:\[([^\]]*)\]|\bcolumns?\s*[:=]\s*(.*))\s*$/);
    if (list) {
      columns = (list[1] ?? list[2]).split(',').map((c) => c.trim()).filter((c) => c !== '');
      rest = rest.slice(0, list.index).trim();
    }
    const node = { operator: rest, columns, rows, children: [] };
    while (stack.length > 0 && stack[stack.length - 1].indent >= indent) stack.pop();
    if (stack.length === 0) roots.push(node);
    else stack[stack.length - 1].node.children.push(node);
    stack.push({ indent, node });
  }
  return roots;
}

// The expression whose result is the node's rows, rebuilt from the tree:
// a leaf is its table's name, an operator with one operand its words
// before the operand's expression, one with two its words between them;
// each operand is put in parentheses.
function nodeExpression(node) {
  const operands = node.children.map((child) => `( ${nodeExpression(child)} )`);
  if (operands.length === 0) return node.operator;
  if (operands.length === 1) return `${node.operator} ${operands[0]}`;
  return operands.join(` ${node.operator} `);
}

// Draws the nodes into `container` (emptied first); clicking a node calls
// onSelect(node) and marks it.
function drawTree(container, roots, onSelect) {
  container.replaceChildren();
  const list = (nodes) => {
    const ul = document.createElement('ul');
    for (const node of nodes) {
      const li = document.createElement('li');
      const box = document.createElement('button');
      box.className = 'node';
      const operator = document.createElement('span');
      operator.className = 'operator';
      operator.textContent = node.operator;
      box.append(operator);
      if (node.columns) {
        const columns = document.createElement('span');
        columns.className = 'columns';
        columns.textContent = node.columns.join(', ');
        box.append(columns);
      }
      if (node.rows !== null) {
        const rows = document.createElement('span');
        rows.className = 'rows';
        rows.textContent = `${node.rows} ${node.rows === 1 ? 'row' : 'rows'}`;
        box.append(rows);
      }
      box.addEventListener('click', () => {
        for (const other of container.querySelectorAll('.node.selected')) other.classList.remove('selected');
        box.classList.add('selected');
        onSelect(node);
      });
      li.append(box);
      if (node.children.length > 0) li.append(list(node.children));
      ul.append(li);
    }
    return ul;
  };
  container.append(list(roots));
}

self.parseTree = parseTree;
self.drawTree = drawTree;
self.nodeExpression = nodeExpression;
