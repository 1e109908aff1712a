// The studio page: the work (field values, texts, payload files) is kept here and written as a
// manifest with its files into the engine's in-memory file system on every change; the engine
// (studio/studio_api.cpp, the production layer compiled to wasm) checks it, previews it and builds
// players and pages from it exactly as introtool does.
//
// Everything the user brings (titles, texts, file names, messages that name them) reaches the page
// through textContent only, never as markup.
'use strict';
(function () {
  const MAX_DROP = 32 * 1024 * 1024;  // a drop above this is refused before it is read
  const WORK = '/work';               // the manifest and its files, as the engine reads them
  const TEMPLATES = '/templates';
  const STORAGE_KEY = 'intro-studio-work-v1';
  const PART_TEMPLATES = { linux: 'intro', 'windows-x64': 'intro.exe', 'windows-x86': 'intro32.exe' };
  // Our sound DLLs, which a Windows player's library block gets (as introtool build gives it).
  const SOUND_LIBRARIES = { 'windows-x64': 'sound.dll', 'windows-x86': 'sound32.dll' };
  const SLOT_KINDS = {
    font16: 'PNG (320 pixels wide, 16-pixel cells)', font32: 'PNG (320 pixels wide, 32-pixel cells)',
    logo: 'PNG or BMP', music: 'XM module', object: '3D object (text)',
  };
  for (let i = 0; i < 8; ++i) SLOT_KINDS['ball' + i] = 'PNG or BMP';

  const $ = (id) => document.getElementById(id);
  const el = (tag, props, ...children) => {
    const e = document.createElement(tag);
    if (props) for (const k of Object.keys(props)) {
      if (k === 'text') e.textContent = props[k];
      else if (k === 'class') e.className = props[k];
      else e.setAttribute(k, props[k]);
    }
    for (const c of children) e.append(c);
    return e;
  };

  // ---- State ------------------------------------------------------------------------------------

  let module = null;
  let fields = [];             // the field table (StudioFields)
  let work = null;             // { fields: {name: text}, texts: [4], payloads: {slot: {name, bytes, pack}} }
  let baseline = null;         // the work the template player carries (a new production)
  const undoStack = [], redoStack = [];
  const parts = {};            // the page's embedded files by name
  let fieldLines = {};         // manifest line -> field name, for messages beside the field
  let lastCheck = null;

  function cloneWork(w) {
    const payloads = {};
    for (const k of Object.keys(w.payloads)) {
      payloads[k] = Object.assign({}, w.payloads[k]);
      if (payloads[k].font) payloads[k].font = Object.assign({}, payloads[k].font);
    }
    return { fields: Object.assign({}, w.fields), texts: w.texts.slice(), payloads };
  }

  // ---- Messages ---------------------------------------------------------------------------------

  // Messages without the engine's own folders: the files by the names the user gave them.
  function clean(text) {
    return String(text).replaceAll(WORK + '/', '').replaceAll('/in/m/', '').replaceAll('/in/', '');
  }

  function notice(text, kind) {
    text = clean(text);
    const n = $('notice');
    n.textContent = text;
    n.className = text ? (kind || 'error') : '';
  }

  // ---- Parts and the engine ---------------------------------------------------------------------

  async function inflate(bytes, size, what) {
    if (typeof DecompressionStream === 'undefined')
      throw new Error('This browser cannot unpack the studio (it has no DecompressionStream). A current Chromium or Firefox can.');
    const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
    const out = new Uint8Array(await new Response(stream).arrayBuffer());
    if (out.length !== size) throw new Error(what + ' is damaged (unpacks to ' + out.length + ' bytes, not ' + size + ')');
    return out;
  }

  async function loadParts() {
    for (const e of document.querySelectorAll('script.studio-part')) {
      const name = e.dataset.name, size = Number(e.dataset.bytes);
      const text = atob(e.textContent.replace(/\s+/g, ''));
      const packed = new Uint8Array(text.length);
      for (let i = 0; i < text.length; ++i) packed[i] = text.charCodeAt(i);
      parts[name] = await inflate(packed, size, name);
    }
  }

  // Calls an engine function directly (ccall would answer with a promise while the preview's
  // frame loop is stopped), strings passed as UTF-8 in the engine's memory.
  function call(name, ...args) {
    const allocated = [];
    const values = args.map((a) => {
      if (typeof a === 'number') return a;
      const bytes = new TextEncoder().encode(String(a));
      const at = module._malloc(bytes.length + 1);
      module.HEAPU8.set(bytes, at);
      module.HEAPU8[at + bytes.length] = 0;
      allocated.push(at);
      return at;
    });
    try {
      return module['_' + name](...values);
    } finally {
      for (const at of allocated) module._free(at);
    }
  }

  function api(name, ...args) {
    return JSON.parse(module.UTF8ToString(call(name, ...args)));
  }

  function writeFile(path, bytes) {
    const parts = path.split('/').filter(Boolean);
    let dir = '';
    for (const p of parts.slice(0, -1)) {
      dir += '/' + p;
      try { module.FS.mkdir(dir); } catch (e) { /* exists */ }
    }
    module.FS.writeFile(path, bytes);
  }

  function removeTree(path) {
    let st;
    try { st = module.FS.stat(path); } catch (e) { return; }
    if (module.FS.isDir(st.mode)) {
      for (const n of module.FS.readdir(path)) if (n !== '.' && n !== '..') removeTree(path + '/' + n);
      module.FS.rmdir(path);
    } else {
      module.FS.unlink(path);
    }
  }

  // ---- The manifest -----------------------------------------------------------------------------

  function tomlString(s) {
    let out = '"';
    for (const ch of s) {
      const c = ch.codePointAt(0);
      if (ch === '"' || ch === '\\') out += '\\' + ch;
      else if (c < 0x20 || c === 0x7F) out += '\\u' + c.toString(16).toUpperCase().padStart(4, '0');
      else out += ch;
    }
    return out + '"';
  }

  // Texts are kept as their bytes, one character per byte (as the engine gives them). They are
  // shown and typed as UTF-8, as a manifest's text is written: bytes that are not UTF-8 are shown
  // one character per byte, and stay as they are until the text is edited.
  function textBytes(s) {
    const out = new Uint8Array(s.length);
    for (let i = 0; i < s.length; ++i) out[i] = s.charCodeAt(i) & 0xFF;
    return out;
  }

  function shownText(bytes) {
    try {
      return new TextDecoder('utf-8', { fatal: true }).decode(textBytes(bytes));
    } catch (e) {
      return bytes;
    }
  }

  function typedText(value) {
    let out = '';
    for (const b of new TextEncoder().encode(value)) out += String.fromCharCode(b);
    return out;
  }

  function fileNameOf(name) {
    const base = String(name).split(/[\\/]/).pop() || 'file';
    return base === '.' || base === '..' ? 'file' : base;
  }

  // Writes the work as WORK/manifest.toml and its files; remembers which line holds which field.
  function writeWork(w) {
    removeTree(WORK);
    module.FS.mkdir(WORK);
    const lines = ['# Made in the intro studio; `introtool build` makes the same player from it.'];
    fieldLines = {};
    for (const f of fields) {
      if (!f.writable || !(f.name in w.fields)) continue;
      const v = w.fields[f.name];
      fieldLines[lines.length + 1] = f.name;
      if (f.type === 'text' || f.type === 'colour') lines.push(f.name + ' = ' + tomlString(v));
      else lines.push(f.name + ' = ' + (String(v).trim() === '' ? '""' : String(v).trim()));
    }
    lines.push('', '[texts]');
    for (let k = 1; k <= 4; ++k) {
      writeFile(WORK + '/text' + k + '.txt', textBytes(w.texts[k - 1]));
      fieldLines[lines.length + 1] = 'text' + k;
      lines.push('text' + k + ' = { file = "text' + k + '.txt", raw = true }');
    }
    lines.push('', '[payloads]');
    for (const slot of Object.keys(SLOT_KINDS)) {
      const p = w.payloads[slot];
      fieldLines[lines.length + 1] = slot;
      if (!p) { lines.push(slot + ' = ""'); continue; }
      const path = slot + '/' + fileNameOf(p.name);
      writeFile(WORK + '/' + path, p.bytes);
      if (p.font) {  // a font file, made into the slot's image by the font code, with its style
        const st = [];
        if (p.font.gradient) st.push('gradient = [' + p.font.gradient.map(tomlString).join(', ') + ']');
        if (p.font.outline) st.push('outline = ' + tomlString(p.font.outline));
        if (p.font.shadow) st.push('shadow = ' + tomlString(p.font.shadow));
        if (p.font.pixel) st.push('pixel = true');
        lines.push(slot + ' = { ttf = ' + tomlString(path) + (st.length ? ', style = { ' + st.join(', ') + ' }' : '') + ', pack = true }');
        continue;
      }
      lines.push(slot + ' = { file = ' + tomlString(path) + ', pack = ' + (p.pack === undefined ? '"auto"' : p.pack ? 'true' : 'false') + ' }');
    }
    const text = lines.join('\n') + '\n';
    writeFile(WORK + '/manifest.toml', new TextEncoder().encode(text));
    return text;
  }

  // The field a manifest message is about ("/work/manifest.toml:12: ..."), or ''.
  function fieldOfMessage(message) {
    const m = /manifest\.toml:(\d+):/.exec(message);
    return m ? fieldLines[m[1]] || '' : '';
  }

  // ---- Opening productions ----------------------------------------------------------------------

  // The engine's extract of a player, page or container file into a work record.
  function workFromOpened(answer, folder) {
    const w = { fields: Object.assign({}, answer.fields), texts: answer.texts.slice(), payloads: {} };
    // Text fields (the title) are UTF-8 text: kept as the characters they spell.
    for (const f of fields) if (f.type === 'text' && f.name in w.fields) w.fields[f.name] = shownText(w.fields[f.name]);
    const names = module.FS.readdir(folder);
    for (const slot of Object.keys(answer.payloads)) {
      const file = names.find((n) => n.startsWith(slot + '.'));
      if (!file) continue;
      w.payloads[slot] = { name: file, bytes: module.FS.readFile(folder + '/' + file), pack: answer.payloads[slot].packed };
    }
    return w;
  }

  function openPlayerBytes(name, bytes) {
    const path = '/in/' + fileNameOf(name);
    removeTree('/in');
    removeTree('/opened');
    writeFile(path, bytes);
    const answer = api('StudioOpen', path, '/opened');
    if (!answer.ok) throw new Error(answer.error);
    const w = workFromOpened(answer, '/opened');
    return { work: w, problems: answer.problems, kind: answer.kind };
  }

  // A production .zip (manifest and files), read inside the archive as introtool reads one.
  function openZip(name, bytes) {
    removeTree('/in');
    removeTree('/opened');
    const path = '/in/' + fileNameOf(name);
    writeFile(path, bytes);
    const answer = api('StudioOpenZip', path, TEMPLATES + '/intro', '/opened');
    if (!answer.ok) throw new Error(answer.error);
    return { work: workFromOpened(answer, '/opened'), problems: answer.problems, kind: '.zip' };
  }

  // A manifest and the files dropped with it: each file it names is looked for by its path
  // relative to the manifest, then by its name alone.
  function openManifest(manifest, files) {
    removeTree('/in');
    const text = new TextDecoder().decode(manifest.bytes);
    const byName = new Map(files.map((f) => [fileNameOf(f.path), f]));
    const folder = '/in/m/' + manifest.path.split('/').slice(0, -1).join('/');
    for (const f of files) writeFile(normalise('/in/m/' + f.path), f.bytes);
    writeFile(normalise('/in/m/' + manifest.path), manifest.bytes);
    // Any quoted string may name a file ({ file = "..." }, or a payload's plain path).
    for (const m of text.matchAll(/"([^"\n]*)"/g)) {
      const named = m[1];
      const target = named.startsWith('/') ? named : folder + '/' + named;
      const f = named && byName.get(fileNameOf(named));
      if (f && !exists(target)) writeFile(normalise(target), f.bytes);
    }
    const path = normalise('/in/m/' + manifest.path);
    removeTree('/opened');
    const answer = api('StudioOpenManifest', path, TEMPLATES + '/intro', '/opened');
    if (!answer.ok) throw new Error(answer.error);
    return { work: workFromOpened(answer, '/opened'), problems: answer.problems, kind: 'manifest' };
  }

  function exists(path) {
    try { module.FS.stat(path); return true; } catch (e) { return false; }
  }

  function normalise(path) {
    const out = [];
    for (const p of path.split('/')) {
      if (p === '' || p === '.') continue;
      if (p === '..') out.pop(); else out.push(p);
    }
    return '/' + out.join('/');
  }

  async function readDropped(fileList) {
    const files = [];
    for (const f of fileList) {
      if (f.size > MAX_DROP)
        throw new Error(f.name + ': ' + (f.size / 1048576).toFixed(1) + ' MB, larger than the ' + MAX_DROP / 1048576 +
                        ' MB the studio reads; nothing was read');
    }
    for (const f of fileList)
      files.push({ path: f.webkitRelativePath || f.name, bytes: new Uint8Array(await f.arrayBuffer()) });
    return files;
  }

  // Opens what was dropped or picked: a player or page, or a manifest with its files.
  async function openFiles(files) {
    try {
      const manifests = files.filter((f) => /\.toml$/i.test(f.path));
      let opened;
      if (manifests.length > 0) {
        if (manifests.length > 1) throw new Error('several manifests (' + manifests.map((m) => m.path).join(', ') + '): open one at a time');
        opened = openManifest(manifests[0], files.filter((f) => f !== manifests[0]));
      } else if (files.length === 1 && /\.zip$/i.test(files[0].path)) {
        opened = openZip(files[0].path, files[0].bytes);
      } else if (files.length === 1) {
        opened = openPlayerBytes(files[0].path, files[0].bytes);
      } else {
        throw new Error('no manifest (.toml) among the ' + files.length + ' files: a production is opened from one player, page or manifest');
      }
      edit(() => { work = opened.work; });
      const problems = opened.problems.length ? '; damaged and left out:\n  ' + opened.problems.join('\n  ') : '';
      notice('opened ' + files.map((f) => f.path).join(', ') + ' (' + opened.kind + ')' + problems, opened.problems.length ? 'error' : 'info');
    } catch (e) {
      notice((e && e.message) || String(e));
    }
  }

  // ---- Editing ----------------------------------------------------------------------------------

  // Keystrokes in one field or text that follow each other within a second are one edit to undo.
  let lastEdit = { key: null, at: 0 };
  function edit(change, key) {
    const now = performance.now();
    if (!key || key !== lastEdit.key || now - lastEdit.at > 1000 || !undoStack.length) undoStack.push(cloneWork(work));
    lastEdit = { key: key || null, at: now };
    redoStack.length = 0;
    change();
    afterChange();
  }

  function undo() {
    if (!undoStack.length) return;
    lastEdit = { key: null, at: 0 };
    redoStack.push(cloneWork(work));
    work = undoStack.pop();
    afterChange(true);
  }

  function redo() {
    if (!redoStack.length) return;
    lastEdit = { key: null, at: 0 };
    undoStack.push(cloneWork(work));
    work = redoStack.pop();
    afterChange(true);
  }

  function afterChange(redraw) {
    $('undo').disabled = undoStack.length === 0;
    $('redo').disabled = redoStack.length === 0;
    if (redraw) showWork();
    refresh();
    save();
  }

  function save() {
    try {
      const payloads = {};
      for (const [k, p] of Object.entries(work.payloads)) {
        let bin = '';
        for (let i = 0; i < p.bytes.length; i += 0x8000) bin += String.fromCharCode(...p.bytes.subarray(i, i + 0x8000));
        payloads[k] = { name: p.name, pack: p.pack, font: p.font, data: btoa(bin) };
      }
      localStorage.setItem(STORAGE_KEY, JSON.stringify({ fields: work.fields, texts: work.texts, payloads }));
    } catch (e) {
      notice('the work could not be kept in the browser\'s storage (' + ((e && e.message) || e) + '); export it to keep it', 'info');
    }
  }

  function loadSaved() {
    let saved;
    try { saved = JSON.parse(localStorage.getItem(STORAGE_KEY) || 'null'); } catch (e) { return null; }
    if (!saved || typeof saved !== 'object' || !saved.fields || !Array.isArray(saved.texts)) return null;
    const w = { fields: {}, texts: ['', '', '', ''], payloads: {} };
    for (const [k, v] of Object.entries(saved.fields)) if (typeof v === 'string') w.fields[k] = v;
    for (let i = 0; i < 4; ++i) if (typeof saved.texts[i] === 'string') w.texts[i] = saved.texts[i];
    for (const [k, p] of Object.entries(saved.payloads || {})) {
      if (!(k in SLOT_KINDS) || !p || typeof p.data !== 'string') continue;
      try {
        const bin = atob(p.data);
        const bytes = new Uint8Array(bin.length);
        for (let i = 0; i < bin.length; ++i) bytes[i] = bin.charCodeAt(i);
        w.payloads[k] = { name: String(p.name || k), bytes, pack: p.pack };
        if (p.font && typeof p.font === 'object') w.payloads[k].font = cleanFont(p.font);
      } catch (e) { /* a damaged entry is left out */ }
    }
    return w;
  }

  // ---- Panels -----------------------------------------------------------------------------------

  const fieldInputs = {};
  const textAreas = [];

  function buildPanels() {
    const groups = new Map();
    for (const f of fields) {
      if (!f.writable) continue;
      if (!groups.has(f.group)) groups.set(f.group, []);
      groups.get(f.group).push(f);
    }
    for (const [group, list] of groups) {
      const body = el('div', { class: 'body' });
      const section = el('section', { 'data-group': group }, el('h2', { text: group }), body);
      section.firstChild.addEventListener('click', () => section.classList.toggle('closed'));
      for (const f of list) {
        const id = 'field-' + f.name;
        let input;
        if (f.type === 'flag') {
          input = el('input', { type: 'checkbox', id });
          input.addEventListener('change', () => edit(() => { work.fields[f.name] = input.checked ? '1' : '0'; }));
        } else if (f.type === 'colour') {
          input = el('input', { type: 'color', id });
          input.addEventListener('input', () => edit(() => { work.fields[f.name] = colourToField(input.value); }));
        } else {
          const numeric = f.type === 'int' || f.type === 'float';
          input = el('input', { type: numeric ? 'number' : 'text', id });
          if (f.type === 'int') { input.min = f.minimum; input.max = f.maximum; input.step = 1; }
          if (f.type === 'float') input.step = 'any';
          input.addEventListener('input', () => edit(() => { work.fields[f.name] = input.value; }, f.name));
        }
        let range = '';
        if (f.type === 'int' && !/\.\./.test(f.help) && (f.minimum > -2147483648 || f.maximum < 2147483647))
          range = ' (' + f.minimum + '..' + f.maximum + ')';
        if (f.below) range += '; below ' + f.usualMinimum + ': ' + f.below;
        if (f.above) range += '; above ' + f.usualMaximum + ': ' + f.above;
        const row = el('div', { class: 'field', 'data-field': f.name },
          el('label', { for: id, text: f.name }), input, el('div', { class: 'help', text: f.help + range }),
          el('div', { class: 'message' }));
        fieldInputs[f.name] = input;
        body.append(row);
      }
      $('groups').append(section);
    }
    const effects = ['top text line (font32)', '16-pixel scroller (font16)', '32-pixel scroller (font32)', 'bottom text line (font16)'];
    for (let k = 1; k <= 4; ++k) {
      const area = el('textarea', { id: 'text' + k, spellcheck: 'false' });
      area.addEventListener('input', () => edit(() => { work.texts[k - 1] = typedText(area.value); }, 'text' + k));
      textAreas.push(area);
      $('texts').append(el('div', { class: 'text', 'data-text': 'text' + k },
        el('label', { for: 'text' + k, text: 'text' + k + ': ' + effects[k - 1] }), area,
        el('div', { class: 'glyphs' }), el('div', { class: 'message' })));
    }
    for (const slot of Object.keys(SLOT_KINDS)) {
      const picker = el('input', { type: 'file', hidden: '' });
      const pick = el('label', { class: 'button', text: 'pick…' }, picker);
      const clear = el('button', { type: 'button', text: 'clear' });
      const row = el('div', { class: 'slot', 'data-slot': slot, title: slot + ': ' + SLOT_KINDS[slot] },
        el('span', { class: 'name', text: slot }), el('span', { class: 'file' }), el('span', {}, pick, clear),
        el('span', { class: 'message' }));
      if (slot === 'font16' || slot === 'font32') row.append(fontStyleControls(slot));
      picker.addEventListener('change', () => { dropOnSlot(slot, picker.files); picker.value = ''; });
      clear.addEventListener('click', () => edit(() => { delete work.payloads[slot]; }));
      row.addEventListener('dragover', (e) => { e.preventDefault(); e.stopPropagation(); row.classList.add('over'); });
      row.addEventListener('dragleave', () => row.classList.remove('over'));
      row.addEventListener('drop', (e) => {
        e.preventDefault();
        e.stopPropagation();
        row.classList.remove('over');
        dropOnSlot(slot, e.dataTransfer.files);
      });
      $('slots').append(row);
    }
  }

  function cleanFont(f) {
    const colour = (c) => (typeof c === 'string' && /^#[0-9a-fA-F]{6}$/.test(c) ? c : '');
    const out = {};
    if (Array.isArray(f.gradient) && f.gradient.length === 2 && f.gradient.every(colour)) out.gradient = f.gradient.slice();
    if (colour(f.outline)) out.outline = f.outline;
    if (colour(f.shadow)) out.shadow = f.shadow;
    if (f.pixel === true) out.pixel = true;
    return out;
  }

  // The style of a font made from a font file: gradient, outline, shadow, hard pixel edges.
  function fontStyleControls(slot) {
    const box = el('span', { class: 'font-style', style: 'grid-column: 1 / -1; display: none' });
    const check = (label) => { const c = el('input', { type: 'checkbox' }); box.append(el('label', {}, c, ' ' + label + ' ')); return c; };
    const colour = (value) => { const c = el('input', { type: 'color', value }); box.append(c, ' '); return c; };
    const g = check('gradient'), g1 = colour('#ffe040'), g2 = colour('#e04000');
    const o = check('outline'), oc = colour('#202020');
    const sh = check('shadow'), sc = colour('#000040');
    const px = check('pixel edges');
    const update = () => edit(() => {
      const p = work.payloads[slot];
      if (!p || !p.font) return;
      p.font = cleanFont({ gradient: g.checked ? [g1.value, g2.value] : null, outline: o.checked ? oc.value : '',
                           shadow: sh.checked ? sc.value : '', pixel: px.checked });
    });
    for (const c of [g, g1, g2, o, oc, sh, sc, px]) c.addEventListener('change', update);
    box.show = (font) => {
      box.style.display = font ? 'block' : 'none';
      if (!font) return;
      g.checked = !!font.gradient; if (font.gradient) { g1.value = font.gradient[0]; g2.value = font.gradient[1]; }
      o.checked = !!font.outline; if (font.outline) oc.value = font.outline;
      sh.checked = !!font.shadow; if (font.shadow) sc.value = font.shadow;
      px.checked = !!font.pixel;
    };
    return box;
  }

  function colourToField(hex) {  // "#RRGGBB" -> "0x00BBGGRR"
    const r = hex.slice(1, 3), g = hex.slice(3, 5), b = hex.slice(5, 7);
    return ('0x00' + b + g + r).toUpperCase().replace('0X', '0x');
  }

  function fieldToColour(text) {
    const m = /^0x00([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(String(text).trim());
    return m ? '#' + m[3] + m[2] + m[1] : '#000000';
  }

  // A file dropped on a slot: read (bounded), tried on a copy of the work, kept only when the
  // engine takes it; otherwise a message naming the file and the work as it was.
  async function dropOnSlot(slot, fileList) {
    try {
      const files = await readDropped(fileList);
      if (files.length !== 1) throw new Error(slot + ': drop one file');
      const f = files[0];
      const trial = cloneWork(work);
      trial.payloads[slot] = { name: fileNameOf(f.path), bytes: f.bytes };
      const head = String.fromCharCode(...f.bytes.subarray(0, 4));
      if ((slot === 'font16' || slot === 'font32') && head !== '\x89PNG' && !head.startsWith('BM'))
        trial.payloads[slot].font = {};  // a font file (TrueType, OpenType, bitmap): made into the grid
      writeWork(trial);
      const answer = api('StudioCheck', WORK + '/manifest.toml', TEMPLATES + '/intro', 0);
      if (!answer.ok) throw new Error(clean(answer.error).replace(/^manifest\.toml:\d+: /, ''));
      // A file the manifest takes but the check finds errors in (a module cut short, an object
      // that does not parse) is refused too, with the check's new errors.
      const before = lastCheck && lastCheck.ok ? lastCheck.messages.filter((m) => m.error).map((m) => m.text) : [];
      const added = answer.messages.filter((m) => m.error && !before.includes(m.text)).map((m) => clean(m.text));
      if (added.length) throw new Error(fileNameOf(f.path) + ' on ' + slot + ': ' + added.join('; '));
      edit(() => { work = trial; });
      notice('');
    } catch (e) {
      writeWork(work);
      notice((e && e.message) || String(e));
    }
  }

  // The work's values into the inputs (after undo, redo, opening, restoring).
  function showWork() {
    for (const f of fields) {
      const input = fieldInputs[f.name];
      if (!input) continue;
      const v = work.fields[f.name] === undefined ? '' : work.fields[f.name];
      if (f.type === 'flag') input.checked = v !== '0' && v !== '';
      else if (f.type === 'colour') input.value = fieldToColour(v);
      else if (input.value !== v) input.value = v;
    }
    for (let k = 0; k < 4; ++k) {
      const shown = shownText(work.texts[k]);
      if (textAreas[k].value !== shown) textAreas[k].value = shown;
    }
    for (const row of document.querySelectorAll('.slot')) {
      const p = work.payloads[row.dataset.slot];
      row.querySelector('.file').textContent = p ? p.name + ' (' + p.bytes.length + ' bytes' + (p.font ? ', font file' : '') + ')' : 'empty';
      const style = row.querySelector('.font-style');
      if (style) style.show(p && p.font);
    }
  }

  // ---- Check and preview on every change ------------------------------------------------------

  function refresh() {
    showWork();
    for (const m of document.querySelectorAll('.field .message, .text .message, .slot .message')) m.textContent = '';
    for (const r of document.querySelectorAll('.field.invalid')) r.classList.remove('invalid');
    writeWork(work);
    const answer = api('StudioCheck', WORK + '/manifest.toml', TEMPLATES + '/intro', 0);
    showCheck(answer);
    if (!answer.ok) {
      const name = fieldOfMessage(answer.error);
      const row = name && document.querySelector('[data-field="' + name + '"], [data-text="' + name + '"], [data-slot="' + name + '"]');
      if (row) {
        row.classList.add('invalid');
        row.querySelector('.message').textContent = clean(answer.error).replace(/^.*?manifest\.toml:\d+: /, '');
      }
      $('preview-message').textContent = 'showing the last good production: ' + clean(answer.error);
      return;
    }
    markGlyphs();
    preview.load();
  }

  function showCheck(answer) {
    lastCheck = answer;
    const box = $('check-messages');
    box.textContent = '';
    if (!answer.ok) {
      $('check-summary').textContent = 'check: 1 error';
      box.append(el('div', { class: 'error', text: 'error: ' + clean(answer.error) }));
      return;
    }
    for (const n of answer.notes) box.append(el('div', { class: 'note', text: n }));
    for (const w of answer.valueWarnings) box.append(el('div', { class: 'warning', text: 'warning: ' + w }));
    for (const m of answer.messages)
      box.append(el('div', { class: m.error ? 'error' : 'warning', text: (m.error ? 'error: ' : 'warning: ') + clean(m.text) }));
    $('check-summary').textContent = 'check: ' + answer.errors + ' error' + (answer.errors === 1 ? '' : 's') + ', ' +
      answer.warnings + ' warning' + (answer.warnings === 1 ? '' : 's');
    $('budget').textContent = answer.table;
  }

  function markGlyphs() {
    const answer = api('StudioTexts', WORK + '/manifest.toml', TEMPLATES + '/intro');
    if (!answer.ok) return;
    for (const t of answer.texts) {
      const box = document.querySelector('[data-text="text' + t.k + '"] .glyphs');
      box.textContent = '';
      const text = shownText(work.texts[t.k - 1]);
      let missing = 0, run = '';
      const flush = () => { if (run) box.append(document.createTextNode(run)); run = ''; };
      for (const ch of text) {
        const c = ch.codePointAt(0);
        const shown = c === 32 || (c >= 32 && c <= 91 && t.shown[c - 32] === '1');
        if (shown) { run += ch; continue; }
        flush();
        ++missing;
        box.append(el('span', { class: 'missing', title: t.font + ' has no glyph for this character', text: c < 32 ? '\u2423' : ch }));
      }
      flush();
      const message = document.querySelector('[data-text="text' + t.k + '"] .message');
      message.textContent = missing ? missing + ' character' + (missing === 1 ? '' : 's') + ' without a glyph in ' + t.font + ' (marked)' : '';
    }
  }

  // The preview: the engine runs the production and stops at the frame asked for; a later frame
  // goes on from there, an earlier one (or a changed production) starts again from frame 0.
  const preview = {
    wake: null,          // resumes the stopped frame loop
    running: null,       // the promise of the run in progress
    frame: 0,            // the frame wanted
    playing: false,
    cap: 60,
    waiters: [],
    suspended(wakeUp) {
      this.wake = wakeUp;
      // After the frame loop has unwound: the engine is called again only from outside it.
      queueMicrotask(() => {
        this.show();
        const w = this.waiters; this.waiters = [];
        for (const f of w) f();
      });
    },
    show() {
      const rec = call('StudioPreviewFrame') >> 2;
      const index = module.HEAP32[rec], width = module.HEAP32[rec + 1], height = module.HEAP32[rec + 2], at = module.HEAP32[rec + 3];
      if (width <= 0 || height <= 0) return;
      const canvas = $('screen');
      if (canvas.width !== width || canvas.height !== height) { canvas.width = width; canvas.height = height; this.scale(); }
      const image = new ImageData(new Uint8ClampedArray(module.HEAPU8.buffer, at, width * height * 4).slice(), width, height);
      canvas.getContext('2d').putImageData(image, 0, 0);
      this.shown = index;
      $('frame-number').textContent = 'frame ' + index;
      $('time').value = index;
      document.body.dataset.frame = index;
    },
    scale() {
      // Whole-number ratios only (4, 3, 2, 1, 1/2, 1/4), so pixels stay square blocks; "fit" takes
      // the largest that fits the panel.
      const canvas = $('screen');
      let s = Number($('scale').value);
      if (!s) {
        const room = $('screen-box').clientWidth || canvas.width;
        s = [4, 3, 2, 1, 0.5, 0.25].find((k) => canvas.width * k <= room) || 0.25;
      }
      canvas.style.width = canvas.width * s + 'px';
      canvas.style.height = canvas.height * s + 'px';
    },
    async stop() {
      if (!this.running) return;
      call('StudioPreviewStop');
      this.stopping = true;
      const run = this.running;
      if (this.wake) { const w = this.wake; this.wake = null; w(); }
      await run;
      this.stopping = false;
    },
    // Shows frame n of the loaded production.
    async seek(n) {
      n = Math.max(0, n | 0);
      this.frame = n;
      if (this.running && this.wake && n > this.shown) {
        call('StudioPreviewSeek', n);
        const w = this.wake; this.wake = null;
        const reached = new Promise((r) => this.waiters.push(r));
        w();
        await Promise.race([reached, this.running]);
        return;
      }
      if (this.running && this.wake && n === this.shown) return;
      await this.restart(n);
    },
    async restart(n) {
      await this.stop();
      const reached = new Promise((r) => this.waiters.push(r));
      const run = module.ccall('StudioPreviewRun', 'number', ['number'], [n], { async: true });
      // (The frame loop stops at its first frame inside this call: wake is set already.)
      let reachedIt = false;
      this.running = Promise.resolve(run).then((code) => {
        this.running = null;
        this.wake = null;
        // A production that ends (or cannot run) before the frame asked for says so.
        if (!reachedIt && !this.stopping)
          $('preview-message').textContent = code === 0 ? 'the production ends before frame ' + n
                                                        : 'the production could not be run headless (exit code ' + code + ')';
      });
      await Promise.race([reached.then(() => { reachedIt = true; }), this.running]);
    },
    queue: Promise.resolve(),
    // Every request waits for the one before: the frame loop runs one request at a time.
    request(fn) {
      this.queue = this.queue.then(fn).catch((e) => notice('preview: ' + ((e && e.message) || e)));
      return this.queue;
    },
    loadQueued: false,
    load() {
      // Edits that come faster than the preview renders (typing at a late frame) share one
      // reload: a reload not yet started takes the work as it is when it starts.
      if (this.loadQueued) return this.queue;
      this.loadQueued = true;
      return this.request(async () => {
        this.loadQueued = false;
        const answer = api('StudioPreviewLoad', WORK + '/manifest.toml', TEMPLATES + '/intro');
        if (!answer.ok) { $('preview-message').textContent = 'showing the last good production: ' + clean(answer.error); return; }
        $('preview-message').textContent = '';
        const cap = Number(work.fields.frame_rate_cap);
        this.cap = cap > 0 ? cap : 60;
        await this.restart(this.frame);
      });
    },
    go(n) { return this.request(() => this.seek(n)); },
  };

  function play() {
    preview.playing = !preview.playing;
    $('play').textContent = preview.playing ? 'pause' : 'play';
    if (!preview.playing) return;
    let last = performance.now(), due = 0;
    const tick = async (now) => {
      if (!preview.playing) return;
      due += (now - last) * preview.cap / 1000;
      last = now;
      if (due >= 1) {
        const steps = Math.min(Math.floor(due), 4);
        due -= Math.floor(due);
        await preview.go(preview.frame + steps);
        music.feed(steps);
      }
      requestAnimationFrame(tick);
    };
    requestAnimationFrame(tick);
  }

  // Music: the headless back end's audio of the running production, queued into Web Audio as the
  // preview plays.
  const music = {
    context: null,
    at: 0,
    feed(frames) {
      if (!$('music').checked || !preview.wake) return;
      const rate = 44100, count = Math.round(frames * rate / preview.cap);
      const ptr = call('StudioPreviewAudio', count);
      if (!ptr) return;
      if (!this.context) this.context = new AudioContext({ sampleRate: rate });
      const buffer = this.context.createBuffer(2, count, rate);
      const samples = module.HEAP16.subarray(ptr >> 1, (ptr >> 1) + count * 2);
      for (let c = 0; c < 2; ++c) {
        const ch = buffer.getChannelData(c);
        for (let i = 0; i < count; ++i) ch[i] = samples[i * 2 + c] / 32768;
      }
      const source = this.context.createBufferSource();
      source.buffer = buffer;
      source.connect(this.context.destination);
      this.at = Math.max(this.at, this.context.currentTime + 0.05);
      source.start(this.at);
      this.at += count / rate;
    },
  };

  // ---- Export -----------------------------------------------------------------------------------

  function download(name, bytes, type) {
    const url = URL.createObjectURL(new Blob([bytes], { type }));
    const a = el('a', { href: url, download: name });
    document.body.append(a);
    a.click();
    a.remove();
    setTimeout(() => URL.revokeObjectURL(url), 10000);
  }

  // The export's bytes, as introtool build --target / introtool web write them (null on failure,
  // with the message shown).
  function exportBytes(target) {
    writeWork(work);
    if (target === 'zip') {  // the manifest and its files, as `introtool zip` writes them
      removeTree('/out');
      module.FS.mkdir('/out');
      const answer = api('StudioZip', WORK + '/manifest.toml', '/out/production.zip');
      if (!answer.ok) { notice('not exported: ' + answer.error); return null; }
      return module.FS.readFile('/out/production.zip');
    }
    const template = target === 'web' ? 'intro' : PART_TEMPLATES[target];
    if (!exists(TEMPLATES + '/' + template)) {
      notice('this studio was made without the ' + target + ' player (' + template + '), so it cannot export one');
      return null;
    }
    const out = '/out/' + target;
    removeTree('/out');
    module.FS.mkdir('/out');
    const sound = SOUND_LIBRARIES[target] ? TEMPLATES + '/' + SOUND_LIBRARIES[target] : '';
    if (sound && !exists(sound)) {
      notice('this studio was made without our sound library for the ' + target + ' player (' + SOUND_LIBRARIES[target] +
             '), so it cannot export one');
      return null;
    }
    const answer = api('StudioBuild', WORK + '/manifest.toml', target, TEMPLATES + '/' + template, sound,
                       TEMPLATES + '/intro-web-page.html', TEMPLATES + '/intro-web.wasm', out);
    if (!answer.ok) {
      const detail = answer.messages ? '\n' + answer.messages.filter((m) => m.error).map((m) => clean(m.text)).join('\n') : '';
      notice('not exported: ' + answer.error + detail);
      return null;
    }
    return module.FS.readFile(out);
  }

  const EXPORT_NAMES = { linux: 'intro', 'windows-x64': 'intro.exe', 'windows-x86': 'intro32.exe', web: 'intro.html',
                         zip: 'production.zip' };

  function exportTo(target) {
    const bytes = exportBytes(target);
    if (!bytes) return;
    download(EXPORT_NAMES[target], bytes, target === 'web' ? 'text/html' : target === 'zip' ? 'application/zip' : 'application/octet-stream');
    notice('exported ' + EXPORT_NAMES[target] + ' (' + bytes.length + ' bytes)', 'info');
  }

  // ---- Start ------------------------------------------------------------------------------------

  function sameWork(a, b) {
    return JSON.stringify([a.fields, a.texts, Object.keys(a.payloads).sort().map((k) => [k, a.payloads[k].name, a.payloads[k].bytes.length])]) ===
           JSON.stringify([b.fields, b.texts, Object.keys(b.payloads).sort().map((k) => [k, b.payloads[k].name, b.payloads[k].bytes.length])]);
  }

  async function start() {
    try {
      await loadParts();
      if (!parts['intro-studio.wasm'] || !parts.intro) throw new Error('this studio file is incomplete (its engine or its Linux player is missing)');
      module = await createStudioModule({ wasmBinary: parts['intro-studio.wasm'], studioPreview: preview,
                                          print: () => {}, printErr: () => {} });
      preview.module = module;
      module.studioPreview = preview;
      module.FS.mkdir(TEMPLATES);
      for (const name of ['intro', 'intro.exe', 'intro32.exe', 'sound.dll', 'sound32.dll', 'intro-web-page.html', 'intro-web.wasm'])
        if (parts[name]) module.FS.writeFile(TEMPLATES + '/' + name, parts[name]);
      fields = api('StudioFields');
      buildPanels();
      baseline = openPlayerBytes('intro', parts.intro).work;
      work = cloneWork(baseline);
      const saved = loadSaved();
      if (saved && !sameWork(saved, baseline)) {
        $('restore').style.display = 'block';
        $('restore').querySelector('span').textContent = 'Your last work is kept in this browser.';
        $('restore-yes').addEventListener('click', () => { $('restore').style.display = 'none'; edit(() => { work = saved; }); });
        $('restore-no').addEventListener('click', () => { $('restore').style.display = 'none'; save(); });
      }
      wire();
      document.body.dataset.state = 'ready';
      refresh();
    } catch (e) {
      document.body.dataset.state = 'error';
      notice('the studio could not start: ' + ((e && e.message) || e)); console.error(e && e.stack);
    }
  }

  function wire() {
    $('undo').addEventListener('click', undo);
    $('redo').addEventListener('click', redo);
    document.addEventListener('keydown', (e) => {
      if (!(e.ctrlKey || e.metaKey)) return;
      const k = e.key.toLowerCase();
      if (k === 'z' && !e.shiftKey) { e.preventDefault(); undo(); }
      else if (k === 'y' || (k === 'z' && e.shiftKey)) { e.preventDefault(); redo(); }
    });
    for (const b of document.querySelectorAll('button.export')) b.addEventListener('click', () => exportTo(b.dataset.target));
    $('open-files').addEventListener('change', async (e) => {
      try { await openFiles(await readDropped(e.target.files)); } catch (err) { notice(err.message); }
      e.target.value = '';
    });
    $('open-folder').addEventListener('change', async (e) => {
      try { await openFiles(await readDropped(e.target.files)); } catch (err) { notice(err.message); }
      e.target.value = '';
    });
    document.addEventListener('dragover', (e) => e.preventDefault());
    document.addEventListener('drop', async (e) => {
      e.preventDefault();
      try { await openFiles(await readDropped(e.dataTransfer.files)); } catch (err) { notice(err.message); }
    });
    $('play').addEventListener('click', play);
    $('step').addEventListener('click', () => preview.go(preview.frame + 1));
    $('restart').addEventListener('click', () => preview.request(() => preview.restart(0)).then(() => { preview.frame = 0; }));
    $('time').addEventListener('input', () => preview.go(Number($('time').value)));
    $('scale').addEventListener('change', () => preview.scale());
    window.addEventListener('resize', () => preview.scale());
    for (const s of document.querySelectorAll('section > h2')) if (!s.parentNode.dataset.group) s.addEventListener('click', () => s.parentNode.classList.toggle('closed'));
  }

  // For the tests and for scripting: the same operations the panels use.
  window.studio = {
    openFiles, dropOnSlot: (slot, files) => dropOnSlot(slot, files), exportBytes,
    go: (n) => preview.go(n), idle: () => preview.queue, frame: () => preview.shown,
    check: () => lastCheck, undo, redo,
    setField: (name, value) => { edit(() => { work.fields[name] = String(value); }); return preview.queue; },
    setText: (k, value) => { edit(() => { work.texts[k - 1] = typedText(value); }); return preview.queue; },
    manifest: () => writeWork(work),
  };
  window.addEventListener('error', (e) => notice('unexpected: ' + e.message));
  window.addEventListener('unhandledrejection', (e) => notice('unexpected: ' + ((e.reason && e.reason.message) || e.reason)));
  start();
})();
