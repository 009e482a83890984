'use strict';
(function () {
  const T = JSON.parse(document.getElementById('texts').textContent);
  const C = JSON.parse(document.getElementById('catalogue').textContent);
  const S = C.strings, F = C.files, N = F.count;
  const page = document.getElementById('page');
  page.textContent = '';

  // Elements are built with text nodes only: no text of the collection is
  // ever read as markup.
  function el(tag, attrs, ...kids) {
    const e = document.createElement(tag);
    for (const k in attrs || {}) e.setAttribute(k, attrs[k]);
    for (const kid of kids) if (kid !== null && kid !== undefined) e.append(kid);
    return e;
  }
  const fill = (text, ...values) => values.reduce((t, v, i) => t.replace('{' + i + '}', v), text);
  const text = (col, i) => { const v = F[col][i]; return v === null ? '' : S[v]; };
  const str = (id) => (id === null ? '' : S[id]);
  const numberFormat = new Intl.NumberFormat(C.language);
  const num = (n) => numberFormat.format(n);
  function clock(seconds) {
    const s = Math.round(seconds), h = Math.floor(s / 3600), m = Math.floor(s / 60) % 60, r = s % 60;
    const two = (n) => String(n).padStart(2, '0');
    return h > 0 ? h + ':' + two(m) + ':' + two(r) : m + ':' + two(r);
  }
  function size(bytes) {
    const units = ['B', 'KiB', 'MiB', 'GiB', 'TiB'];
    let u = 0, v = bytes;
    while (v >= 1024 && u < units.length - 1) { v /= 1024; ++u; }
    return u === 0 ? bytes + ' B' : v.toFixed(1) + ' ' + units[u];
  }
  const path = (i) => text('folder', i) + text('name', i);

  if (!C.complete) page.append(el('p', {class: 'incomplete', role: 'alert'}, T.incomplete));

  // Views, one shown at a time.
  const views = ['overview', 'albums', 'files', 'problems', 'duplicates'];
  const nav = el('nav', {role: 'tablist'});
  const sections = {};
  const drawn = {};
  for (const v of views) {
    nav.append(el('button', {'data-view': v, role: 'tab', 'aria-selected': 'false'}, T['view_' + v]));
    sections[v] = el('section', {id: v, hidden: ''});
  }
  page.append(nav, ...views.map((v) => sections[v]));
  function show(v) {
    if (!drawn[v]) { drawn[v] = true; draw[v](sections[v]); }
    for (const w of views) {
      sections[w].hidden = w !== v;
      nav.querySelector('[data-view="' + w + '"]').setAttribute('aria-selected', String(w === v));
    }
    if (v === 'files') renderRows();
  }
  nav.addEventListener('click', (e) => { const v = e.target.getAttribute('data-view'); if (v) show(v); });

  // Horizontal bars, each with its number, drawn as inline SVG.
  function chart(title, pairs, label) {
    const box = el('div', {class: 'chart'}, el('h3', {}, title));
    if (pairs.length === 0) { box.append(el('p', {}, T.none)); return box; }
    const ns = 'http://www.w3.org/2000/svg', row = 18, left = 120, width = 420;
    const svg = document.createElementNS(ns, 'svg');
    svg.setAttribute('viewBox', '0 0 ' + width + ' ' + (pairs.length * row + 4));
    svg.setAttribute('role', 'img');
    svg.setAttribute('aria-label', title);
    const most = Math.max(...pairs.map((p) => p[1]));
    pairs.forEach(([name, value], k) => {
      const y = k * row + 2, w = most > 0 ? Math.max(1, (value / most) * (width - left - 70)) : 1;
      const t = document.createElementNS(ns, 'text');
      t.setAttribute('x', left - 6); t.setAttribute('y', y + 12); t.setAttribute('text-anchor', 'end');
      t.textContent = String(name).length > 20 ? String(name).slice(0, 19) + '\u2026' : name;
      const r = document.createElementNS(ns, 'rect');
      r.setAttribute('x', left); r.setAttribute('y', y + 2); r.setAttribute('width', w); r.setAttribute('height', row - 5);
      const n = document.createElementNS(ns, 'text');
      n.setAttribute('x', left + w + 4); n.setAttribute('y', y + 12); n.setAttribute('class', 'value');
      n.textContent = label ? label(value) : num(value);
      svg.append(t, r, n);
    });
    box.append(svg);
    return box;
  }
  function counted(values, key) {
    const m = new Map();
    for (const v of values) if (v !== null && v !== undefined) m.set(v, (m.get(v) || 0) + 1);
    return [...m].sort(key || ((a, b) => b[1] - a[1]));
  }

  const draw = {};
  draw.overview = function (s) {
    const sum = C.summary;
    const totals = el('dl', {class: 'totals'});
    const put = (key, value) => totals.append(el('div', {'data-total': key}, el('dt', {}, T[key]), el('dd', {}, value)));
    put('files', num(sum.files));
    put('albums', num(sum.albums));
    put('artists', num(sum.artists));
    put('length', clock(sum.length));
    put('size', size(sum.size));
    put('lossless', num(sum.lossless));
    put('lossy', num(sum.lossy));
    put('damaged', num(sum.damaged));
    put('without_tags', num(sum.without_tags));
    const formatName = (f) => (f.format === null ? T.unknown : f.format);
    const bitrates = [[0, '< 96'], [96, '96\u2013127'], [128, '128\u2013159'], [160, '160\u2013191'],
      [192, '192\u2013255'], [256, '256\u2013319'], [320, '\u2265 320']];
    const bitrateOf = (b) => { let k = 0; while (k + 1 < bitrates.length && b >= bitrates[k + 1][0]) ++k; return k; };
    const byBitrate = new Array(bitrates.length).fill(0);
    for (const b of F.bitrate) if (b !== null) ++byBitrate[bitrateOf(b)];
    const decades = counted(F.year.map((y) => {
      const n = parseInt(str(y), 10);
      return n > 999 && n < 10000 ? Math.floor(n / 10) * 10 + 's' : null;
    }), (a, b) => (a[0] < b[0] ? -1 : 1));
    s.append(totals, el('div', {class: 'charts'},
      chart(T.chart_formats, sum.formats.map((f) => [formatName(f), f.files])),
      chart(T.chart_format_sizes, sum.formats.map((f) => [formatName(f), f.size]), size),
      chart(T.chart_bitrates, bitrates.map((b, k) => [b[1], byBitrate[k]]).filter((p) => p[1] > 0)),
      chart(T.chart_samplerates, counted(F.samplerate, (a, b) => a[0] - b[0]).map(([r, n]) => [num(r), n])),
      chart(T.chart_decades, decades),
      chart(T.chart_genres, counted(F.genre).slice(0, 10).map(([g, n]) => [S[g], n]))));
  };

  // Texts in the order people expect: case set aside, numbers by value.
  const keyOf = (t) => t.toLowerCase().replace(/\d+/g, (d) => d.padStart(12, '0'));
  const byText = (a, b) => { const x = keyOf(a), y = keyOf(b); return x < y ? -1 : x > y ? 1 : 0; };

  draw.albums = function (s) {
    const albums = C.albums.map((a, k) => ({a, k, artist: a.albumartist === null ? T.unknown_artist : S[a.albumartist]}));
    albums.sort((x, y) => byText(x.artist, y.artist) || byText(S[x.a.album], S[y.a.album]) || x.k - y.k);
    let group = null, groupName = null;
    const frag = document.createDocumentFragment();
    for (const {a, artist} of albums) {
      if (artist !== groupName) {
        groupName = artist;
        group = el('div', {class: 'artist-group'}, el('h3', {}, artist));
        frag.append(group);
      }
      const year = str(a.year);
      const meta = [a.formats.map(str).join(', '),
        a.tracktotal === null ? fill(T.tracks_unknown, a.files.length) : fill(T.tracks, a.files.length, a.tracktotal),
        clock(a.length), a.cover === null ? '' : a.cover ? T.cover : T.no_cover, str(a.folder)].filter((m) => m).join(' \u00b7 ');
      const tracks = el('ol');
      for (const i of a.files) {
        const d = F.disc[i], t = F.track[i];
        const no = (d !== null && d > 1 ? d + '-' : '') + (t === null ? '' : t);
        tracks.append(el('li', {}, el('span', {class: 'num'}, no), el('span', {}, text('title', i) || text('name', i)),
          el('span', {class: 'num'}, F.length[i] === null ? '' : clock(F.length[i]))));
      }
      group.append(el('article', {class: 'album'},
        el('h4', {}, S[a.album] + (year ? ' (' + year + ')' : '')), el('p', {class: 'meta'}, meta),
        a.missing.length ? el('p', {class: 'warn'}, fill(T.missing, a.missing.join(', '))) : null,
        a.disagrees ? el('p', {class: 'warn'}, T.disagrees) : null, tracks));
    }
    s.append(frag);
  };

  // The flat table: sorted and filtered over typed arrays; only the rows in
  // view are in the page.
  const columns = [
    ['title', 't'], ['artist', 't'], ['album', 't'], ['albumartist', 't'], ['year', 't'], ['track', 'n'],
    ['genre', 't'], ['format', 't'], ['bitrate', 'n'], ['length', 'n'], ['size', 'n'], ['path', 'p']];
  const ROW = 24;
  let order = new Uint32Array(N).map((_, i) => i), shown = order, sortCol = null, sortDir = 1;
  let viewport, rows, count;
  const ranks = {};
  // A text column's order: its distinct texts sorted once, then compared by rank.
  function rankOf(col) {
    if (ranks[col]) return ranks[col];
    const values = col === 'path' ? null : F[col];
    const r = new Float64Array(N);
    if (values) {
      const ids = [...new Set(values)].filter((v) => v !== null);
      const keyed = ids.map((id) => [keyOf(S[id]), id]).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
      const rank = new Map(keyed.map(([, id], k) => [id, k]));
      for (let i = 0; i < N; ++i) r[i] = values[i] === null ? Infinity : rank.get(values[i]);
    } else {
      const keyed = Array.from({length: N}, (_, i) => [keyOf(path(i)), i]).sort((a, b) => (a[0] < b[0] ? -1 : a[0] > b[0] ? 1 : 0));
      keyed.forEach(([, i], k) => { r[i] = k; });
    }
    return (ranks[col] = r);
  }
  function sortBy(col) {
    sortDir = sortCol === col ? -sortDir : 1;
    sortCol = col;
    const type = columns.find((c) => c[0] === col)[1];
    const key = type === 'n' ? Float64Array.from(F[col], (v) => (v === null ? Infinity : v)) : rankOf(col);
    // Missing values last, whichever way.
    order = new Uint32Array(N).map((_, i) => i).sort((a, b) => {
      const x = key[a], y = key[b];
      if (x === y) return a - b;
      if (x === Infinity) return 1;
      if (y === Infinity) return -1;
      return (x - y) * sortDir;
    });
    for (const b of document.querySelectorAll('#files .head button'))
      b.setAttribute('data-dir', b.getAttribute('data-col') === col ? String(sortDir) : '0');
    applyFilter();
  }
  let query = '';
  function applyFilter() {
    if (!query) shown = order;
    else {
      const hit = new Uint8Array(S.length);
      for (let k = 0; k < S.length; ++k) if (S[k].toLowerCase().includes(query)) hit[k] = 1;
      const cols = ['title', 'artist', 'album', 'albumartist', 'genre', 'composer', 'name', 'folder'].map((c) => F[c]);
      shown = order.filter((i) => cols.some((c) => c[i] !== null && hit[c[i]] === 1));
    }
    count.textContent = fill(T.shown, num(shown.length), num(N));
    rows.style.height = shown.length * ROW + 'px';
    viewport.scrollTop = 0;
    renderRows();
  }
  function cell(i, col, type) {
    if (col === 'path') return path(i);
    if (col === 'length') return F.length[i] === null ? '' : clock(F.length[i]);
    if (col === 'size') return F.size[i] === null ? '' : size(F.size[i]);
    const v = F[col][i];
    return v === null ? '' : type === 't' ? S[v] : String(v);
  }
  function renderRows() {
    if (!viewport || sections.files.hidden) return;
    const first = Math.max(0, Math.floor(viewport.scrollTop / ROW) - 5);
    const last = Math.min(shown.length, first + Math.ceil((viewport.clientHeight || 600) / ROW) + 10);
    const frag = document.createDocumentFragment();
    for (let k = first; k < last; ++k) {
      const i = shown[k], row = el('div', {class: 'row', role: 'row'});
      row.style.top = k * ROW + 'px';
      for (const [col, type] of columns) {
        const value = cell(i, col, type);
        row.append(el('span', {class: type === 'n' ? 'num' : '', title: value}, value));
      }
      frag.append(row);
    }
    rows.replaceChildren(frag);
  }
  draw.files = function (s) {
    const search = el('input', {id: 'search', type: 'search', placeholder: T.search, 'aria-label': T.search});
    count = el('span', {id: 'shown'});
    const head = el('div', {class: 'head', role: 'row'});
    for (const [col] of columns) head.append(el('button', {'data-col': col, 'data-dir': '0', title: T['col_' + col]}, T['col_' + col]));
    rows = el('div', {class: 'rows'});
    viewport = el('div', {class: 'viewport'}, rows);
    s.append(el('div', {class: 'toolbar'}, search, count), el('div', {class: 'grid', role: 'table'}, head, viewport));
    head.addEventListener('click', (e) => { const c = e.target.getAttribute('data-col'); if (c) sortBy(c); });
    search.addEventListener('input', () => { query = search.value.trim().toLowerCase(); applyFilter(); });
    viewport.addEventListener('scroll', () => requestAnimationFrame(renderRows));
    count.textContent = fill(T.shown, num(N), num(N));
    rows.style.height = N * ROW + 'px';
  };

  draw.problems = function (s) {
    for (const kind in C.problems) {
      const files = C.problems[kind];
      const list = el('ul');
      const box = el('details', {class: 'problem', 'data-kind': kind},
        el('summary', {}, T['problem_' + kind], el('span', {class: 'count'}, num(files.length))), list);
      // Filled when opened: a kind may hold most of the collection.
      box.addEventListener('toggle', () => {
        if (!box.open || list.childElementCount) return;
        for (const i of files) list.append(el('li', {}, path(i), F.damage[i] === null ? null : ' \u2014 ' + text('damage', i)));
      });
      s.append(box);
    }
  };

  draw.duplicates = function (s) {
    for (const kind of ['same_recording', 'exact_copy']) {
      const groups = C.duplicates.filter((d) => d.kind === kind);
      const box = el('div', {class: 'dups', 'data-kind': kind},
        el('h3', {}, T['dup_' + kind], el('span', {class: 'count'}, num(groups.length))));
      if (groups.length === 0) box.append(el('p', {}, T.none));
      for (const g of groups) {
        const table = el('table', {class: 'group'}, el('tr', {},
          ...['col_artist', 'col_title', 'col_format', 'col_bitrate', 'col_length', 'col_size', 'col_path'].map((k) => el('th', {}, T[k]))));
        for (const i of g.files)
          table.append(el('tr', {}, el('td', {}, text('artist', i)), el('td', {}, text('title', i)), el('td', {}, text('format', i)),
            el('td', {}, F.bitrate[i] === null ? '' : String(F.bitrate[i])), el('td', {}, F.length[i] === null ? '' : clock(F.length[i])),
            el('td', {}, F.size[i] === null ? '' : size(F.size[i])), el('td', {}, path(i))));
        box.append(table);
      }
      s.append(box);
    }
  };

  show('overview');
  // The printed catalogue is the totals and the albums.
  const forPrint = () => { if (!drawn.albums) { drawn.albums = true; draw.albums(sections.albums); } };
  window.addEventListener('beforeprint', forPrint);
  if (N <= 20000) forPrint();
  document.documentElement.setAttribute('data-ready', '1');
})();
