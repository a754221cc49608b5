// Values as people read them; stored numbers arrive as the strings the acquirers wrote.
export function duration(seconds) {
  if (seconds === null || seconds === undefined || seconds === '') return '–';
  const s = Number(seconds);
  if (!Number.isFinite(s)) return '–';
  const minutes = Math.floor(s / 60);
  const rest = (s - 60 * minutes).toFixed(1).padStart(4, '0');
  return `${minutes}:${rest}`;
}

export function signed(value) {
  if (value === null || value === undefined || value === '') return '–';
  return /^[-+]/.test(value) ? value : `+${value}`;
}

export function text(value) {
  return value === null || value === undefined || value === '' ? '–' : String(value);
}

export function baseName(path) {
  const at = path.lastIndexOf('/');
  return at < 0 ? path : path.slice(at + 1);
}

// An element with attributes and children; strings become text, never markup.
export function el(tag, attributes = {}, ...children) {
  const node = document.createElement(tag);
  for (const [name, value] of Object.entries(attributes)) {
    if (value === false || value === null || value === undefined) continue;
    if (name.startsWith('on')) node.addEventListener(name.slice(2), value);
    else node.setAttribute(name, value === true ? '' : value);
  }
  for (const child of children.flat()) {
    if (child === null || child === undefined) continue;
    node.append(child instanceof Node ? child : document.createTextNode(String(child)));
  }
  return node;
}
