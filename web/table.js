// A paged table over one of the API's lists: the server sorts, filters and pages, so a library of
// 100,000 rows costs the page one screenful at a time.
import { getJson } from './api.js';
import { el } from './format.js';

const PAGE = 100;

// columns: [{key, title, sort (the API's sort name, or none), cell(row) -> Node|string, numeric}]
export function pagedTable({ root, path, listName, columns, initialSort, filters = [], label }) {
  const state = { sort: initialSort, order: 'asc', offset: 0, q: '' };
  const extra = {};
  const summary = el('span', { class: 'summary', 'aria-live': 'polite' });
  const filter = el('input', { type: 'search', placeholder: `Filter ${label}`, 'aria-label': 'filter', class: 'filter' });
  const previous = el('button', { type: 'button' }, '‹ Previous');
  const next = el('button', { type: 'button' }, 'Next ›');
  const head = el('tr');
  const body = el('tbody');
  const table = el('table', { class: 'rows' }, el('thead', {}, head), body);
  const toolbar = el('div', { class: 'toolbar' }, filter);
  for (const f of filters) {
    const box = el('input', { type: 'checkbox', id: `filter-${f.name}` });
    box.addEventListener('change', () => {
      extra[f.name] = box.checked ? f.value : '';
      state.offset = 0;
      load();
    });
    toolbar.append(el('label', {}, box, ` ${f.title}`));
  }
  toolbar.append(previous, next, summary);
  root.append(toolbar, table);

  let generation = 0;
  async function load() {
    const mine = ++generation;
    const data = await getJson(path, { ...state, ...extra, limit: PAGE });
    if (mine !== generation) return;  // an answer overtaken by a later request
    body.replaceChildren(...data[listName].map((row) => el('tr', {}, columns.map((c) =>
      el('td', { class: c.numeric ? 'num' : null }, c.cell(row))))));
    const last = Math.min(data.total, state.offset + data[listName].length);
    summary.textContent = data.total ? `${state.offset + 1}–${last} of ${data.total}` : `no ${label}`;
    previous.disabled = state.offset === 0;
    next.disabled = last >= data.total;
  }
  function drawHead() {
    head.replaceChildren(...columns.map((c) => {
      if (!c.sort) return el('th', {}, c.title);
      const mark = state.sort === c.sort ? (state.order === 'asc' ? ' ▲' : ' ▼') : '';
      const button = el('button', { type: 'button', class: 'sort', 'data-sort': c.sort }, c.title + mark);
      button.addEventListener('click', () => {
        state.order = state.sort === c.sort && state.order === 'asc' ? 'desc' : 'asc';
        state.sort = c.sort;
        state.offset = 0;
        drawHead();
        load();
      });
      return el('th', { 'aria-sort': mark ? (state.order === 'asc' ? 'ascending' : 'descending') : null }, button);
    }));
  }
  let typing = null;
  filter.addEventListener('input', () => {
    clearTimeout(typing);
    typing = setTimeout(() => {
      state.q = filter.value;
      state.offset = 0;
      load().catch(report);
    }, 120);
  });
  previous.addEventListener('click', () => { state.offset = Math.max(0, state.offset - PAGE); load().catch(report); });
  next.addEventListener('click', () => { state.offset += PAGE; load().catch(report); });
  function report(error) {
    summary.textContent = error.message;
  }
  drawHead();
  return { load, stop: () => clearTimeout(typing) };
}
