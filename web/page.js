// The page of a web intro: loads the player and the production embedded in this file, shows the
// start screen with the production's title, runs the intro after the click (browsers allow sound
// only after a gesture), and ends on a quiet end screen. It is the page side of the web back end:
// the player calls it through Module.introPage (platform/web/library_web.js) to show frames, read
// the input, pace the frames and play the sound.
//
// Everything this page needs is inside it (no fetch, no second file), so it works from file://.
// States, in body's data-state: loading -> start -> running -> end -> running ... or error.
//
// Test mode, from the address's fragment: #frames=1,2,60,300 runs on the headless back end's
// virtual clock without waiting for the display, keeps those frames (1 = the first frame shown)
// and ends the intro after the last of them; #audio=S keeps the first S seconds of samples the
// sound library produced; #noworklet plays through a ScriptProcessorNode; #test alone only exposes
// window.introTest.
(function () {
  'use strict';

  const AUDIO_CHUNK_FRAMES = 2048;   // a multiple of the sound library's 512-frame mixing steps
  const AUDIO_LEAD_SECONDS = 0.25;   // how far the samples sent to the worklet run ahead of playback
  const PACING_RESET_MS = 100;       // a frame this late restarts the pacing instead of hurrying

  const params = new URLSearchParams(location.hash.slice(1));
  const testFrames = params.has('frames')
    ? new Set(params.get('frames').split(',').map(Number).filter((n) => Number.isInteger(n) && n >= 1))
    : null;
  const lastTestFrame = testFrames && testFrames.size ? Math.max(...testFrames) : 0;
  const audioSeconds = Math.max(0, Number(params.get('audio')) || 0);
  const testing = params.has('test') || testFrames !== null || audioSeconds > 0;
  // #noworklet: the ScriptProcessorNode path that browsers without AudioWorklet take (tests).
  const workletAllowed = !params.has('noworklet');

  const body = document.body;
  const stage = document.getElementById('stage');
  const canvas = document.getElementById('screen');
  const context2d = canvas.getContext('2d', { alpha: false, willReadFrequently: testing });
  const startPanel = document.getElementById('start');
  const endPanel = document.getElementById('end');
  const fullScreenButton = document.getElementById('fullscreen');

  const page = {
    module: null,
    data: null,           // the container's bytes, copied into the module before every run
    dataPtr: 0,
    title: '',
    display: null,        // { width, height, clientWidth, clientHeight, fullScreen }
    leftDown: false,
    leftPressed: false,
    escape: false,
    pacing: null,
    lastError: '',
    frameStart: 0,        // when the player last came back from a frame wait (test timings)
    running: false,
    endPressArmed: false,
  };

  const test = testing ? {
    frames: {},
    audio: audioSeconds > 0 ? new Int16Array(Math.round(audioSeconds * 44100) * 2) : null,
    audioCaptured: 0,     // interleaved samples kept so far
    audioPlayed: 0,       // frames the audio node has consumed
    audioKind: '',
    framesShown: 0,       // frames put on the canvas since the page opened
    frameTimes: [],       // ms from the end of each frame wait to the end of its present
    error: '',
    state: () => body.dataset.state,
    audioContextState: () => (audio.context ? audio.context.state : 'none'),
  } : null;
  if (test) window.introTest = test;

  function setState(state) { body.dataset.state = state; }

  function fail(message) {
    document.querySelector('#error .message').textContent = message;
    setState('error');
    if (test) test.error = message;
  }

  // ---- Loading ---------------------------------------------------------------------------------

  class Damaged extends Error {}

  async function decodeBlock(id, what) {
    const element = document.getElementById(id);
    if (!element) throw new Damaged(`This page is damaged: ${what} is missing.`);
    let binary;
    try {
      binary = atob(element.textContent.replace(/\s+/g, ''));
    } catch (e) {
      throw new Damaged(`This page is damaged: ${what} is not valid base64 text.`);
    }
    let bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; ++i) bytes[i] = binary.charCodeAt(i);
    if (element.dataset.encoding === 'deflate') {
      if (typeof DecompressionStream === 'undefined')
        throw new Error('This browser cannot unpack the intro (it has no DecompressionStream). A current Chromium or Firefox can.');
      try {
        const stream = new Blob([bytes]).stream().pipeThrough(new DecompressionStream('deflate'));
        bytes = new Uint8Array(await new Response(stream).arrayBuffer());
      } catch (e) {
        throw new Damaged(`This page is damaged: ${what} does not unpack (its compressed bytes were changed).`);
      }
    }
    const expected = Number(element.dataset.bytes);
    if (!Number.isInteger(expected) || bytes.length !== expected)
      throw new Damaged(`This page is damaged: ${what} has ${bytes.length} bytes where ${element.dataset.bytes} were written.`);
    return bytes;
  }

  async function load() {
    if (typeof WebAssembly !== 'object') {
      fail('This browser cannot run the intro: it has no WebAssembly.');
      return;
    }
    let wasm, data;
    try {
      wasm = await decodeBlock('intro-wasm', 'the player (WebAssembly code)');
      data = await decodeBlock('intro-data', "the production's data blocks");
    } catch (e) {
      fail(e.message);
      return;
    }
    let module;
    try {
      module = await createIntroModule({
        wasmBinary: wasm,
        introPage: pageApi,
        print: (text) => console.log(text),
        printErr: (text) => { page.lastError = text; console.warn(text); },
      });
    } catch (e) {
      fail(`This page is damaged: the player (WebAssembly code) does not load (${e && e.message ? e.message : e}).`);
      return;
    }
    page.module = module;
    page.data = data;
    page.dataPtr = module._malloc(data.length);
    module.HEAPU8.set(data, page.dataPtr);
    const check = module._IntroWebCheck(page.dataPtr, data.length);
    if (check !== 0) {
      fail(check === 1
        ? `This page is damaged: its data blocks (${data.length} bytes) are not a production's size.`
        : "This page is damaged: the production's data blocks lost their labels.");
      return;
    }
    page.title = module.ccall('IntroWebTitle', 'string', ['number', 'number'], [page.dataPtr, data.length]);
    if (page.title) document.title = page.title;
    for (const panel of [startPanel, endPanel]) panel.querySelector('.title').textContent = page.title || 'intro';
    setState('start');
  }

  // ---- Running ---------------------------------------------------------------------------------

  async function start() {
    if (page.running || !page.module) return;
    page.running = true;
    page.leftDown = page.leftPressed = page.escape = false;
    page.pacing = null;
    // The AudioContext is made (or resumed) inside the click, which is what lets it play.
    const context = audioContext();
    setState('running');
    if (context) await loadWorklet(context);
    const module = page.module;
    module.HEAPU8.set(page.data, page.dataPtr);
    page.frameStart = performance.now();
    let code;
    try {
      code = await module.ccall('IntroWebRun', 'number', ['number', 'number'], [page.dataPtr, page.data.length],
                                { async: true });
    } catch (e) {
      closeAudio();
      fail(`The intro stopped with an error: ${e && e.message ? e.message : e}`);
      return;
    } finally {
      page.running = false;
    }
    closeAudio();
    page.display = null;
    if (code !== 0) {
      fail(page.lastError ? `The intro could not start: ${page.lastError.replace(/^intro: /, '')}.`
                          : `The intro could not start (exit code ${code}).`);
      return;
    }
    page.endPressArmed = false;
    setState('end');
  }

  function layout() {
    const d = page.display;
    if (!d) return;
    // Whole multiples of the production's pixel size in device pixels, so every pixel stays square
    // and sharp; a page smaller than the production shrinks it to fit instead.
    const ratio = window.devicePixelRatio || 1;
    const availableW = stage.clientWidth * ratio, availableH = stage.clientHeight * ratio;
    const fit = Math.min(availableW / d.clientWidth, availableH / d.clientHeight);
    const scale = fit >= 1 ? Math.floor(fit) : fit;
    canvas.style.width = `${Math.floor(d.clientWidth * scale) / ratio}px`;
    canvas.style.height = `${Math.floor(d.clientHeight * scale) / ratio}px`;
  }

  function toggleFullScreen() {
    if (document.fullscreenElement) {
      document.exitFullscreen().catch(() => {});
    } else if (document.documentElement.requestFullscreen) {
      document.documentElement.requestFullscreen().catch(() => {});
    }
  }

  function waitFrame(cap) {
    return waitForDisplay(cap).then(() => { page.frameStart = performance.now(); });
  }

  function waitForDisplay(cap) {
    if (testFrames) return new Promise((resolve) => setTimeout(resolve, 0));
    return new Promise((resolve) => {
      const step = (now) => {
        fillAudio();
        // Frame n after the pacing start is not shown before start + n * 1000 / cap (the native
        // player's rule), with a quarter period of slack for the display's own timing.
        const period = 1000 / (cap > 0 ? cap : 60);
        const p = page.pacing;
        if (!p || p.cap !== cap) {
          page.pacing = { start: now, frames: 0, cap };
          resolve();
          return;
        }
        const due = p.start + (p.frames + 1) * period;
        if (now + period / 4 < due) {
          requestAnimationFrame(step);
          return;
        }
        p.frames += 1;
        if (now - due > PACING_RESET_MS) page.pacing = { start: now, frames: 0, cap };
        resolve();
      };
      requestAnimationFrame(step);
    });
  }

  // ---- Sound -----------------------------------------------------------------------------------

  const WORKLET_SOURCE = `
    class IntroAudio extends AudioWorkletProcessor {
      constructor(options) {
        super();
        this.queue = [];
        this.offset = 0;
        this.position = 0;
        this.played = 0;
        this.quanta = 0;
        this.stopped = false;
        this.step = options.processorOptions.step;
        this.port.onmessage = (e) => { if (e.data === 'stop') this.stopped = true; else this.queue.push(e.data); };
      }
      process(inputs, outputs) {
        const left = outputs[0][0], right = outputs[0][1] || outputs[0][0];
        for (let i = 0; i < left.length; ++i) {
          if (this.queue.length === 0) { left[i] = right[i] = 0; continue; }
          const chunk = this.queue[0];
          left[i] = chunk[2 * this.offset];
          right[i] = chunk[2 * this.offset + 1];
          // step is the song's rate over the context's; 1 where the context took the song's rate.
          this.position += this.step;
          while (this.position >= 1 && this.queue.length) {
            this.position -= 1;
            this.played += 1;
            if (2 * ++this.offset >= this.queue[0].length) { this.queue.shift(); this.offset = 0; }
          }
        }
        if (++this.quanta % 8 === 0) this.port.postMessage(this.played);
        return !this.stopped;
      }
    }
    registerProcessor('intro-audio', IntroAudio);`;

  const audio = { context: null, workletReady: false, output: null };

  function audioContext() {
    const Context = window.AudioContext || window.webkitAudioContext;
    if (!Context) return null;
    if (!audio.context) {
      try {
        audio.context = new Context({ sampleRate: 44100 });
      } catch (e) {
        audio.context = new Context();
      }
    }
    audio.context.resume().catch(() => {});
    return audio.context;
  }

  async function loadWorklet(context) {
    if (audio.workletReady || !workletAllowed || !context.audioWorklet || typeof AudioWorkletNode === 'undefined') return;
    // A data: address, not a blob: one: a page opened from file:// has an opaque origin, and the
    // worklet refuses blob: addresses made under it.
    const url = 'data:text/javascript;base64,' + btoa(WORKLET_SOURCE);
    try {
      await context.audioWorklet.addModule(url);
      audio.workletReady = true;
    } catch (e) {
      audio.workletReady = false;  // the ScriptProcessorNode plays instead
      console.warn(`The audio worklet did not load (${e}); the intro plays through a ScriptProcessorNode.`);
    }
  }

  // Renders one chunk from the sound library; the samples stay in the module's memory.
  function renderChunk(frames) {
    const out = audio.output;
    const module = page.module;
    if (module._IntroWebFillAudio(out.buffer, frames) !== frames) return null;
    const samples = module.HEAP16.subarray(out.buffer >> 1, (out.buffer >> 1) + 2 * frames);
    if (test && test.audio && test.audioCaptured < test.audio.length) {
      const n = Math.min(samples.length, test.audio.length - test.audioCaptured);
      test.audio.set(samples.subarray(0, n), test.audioCaptured);
      test.audioCaptured += n;
    }
    return samples;
  }

  function fillAudio() {
    const out = audio.output;
    if (!out || out.kind !== 'worklet') return;
    const lead = Math.round(AUDIO_LEAD_SECONDS * out.rate);
    while (out.produced - out.played < lead) {
      const samples = renderChunk(AUDIO_CHUNK_FRAMES);
      if (!samples) return;
      const chunk = new Float32Array(samples.length);
      for (let i = 0; i < samples.length; ++i) chunk[i] = samples[i] / 32768;
      out.node.port.postMessage(chunk, [chunk.buffer]);
      out.produced += AUDIO_CHUNK_FRAMES;
    }
  }

  function openAudio(rate) {
    const context = audio.context;
    if (!context || !page.module) return false;
    closeAudio();
    const out = { rate, produced: 0, played: 0, node: null, kind: '', timer: 0,
                  buffer: page.module._malloc(4 * 4096) };
    try {
      if (audio.workletReady) {
        out.node = new AudioWorkletNode(context, 'intro-audio', {
          numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [2],
          processorOptions: { step: rate / context.sampleRate },
        });
        out.node.port.onmessage = (e) => { out.played = e.data; if (test) test.audioPlayed = e.data; };
        out.kind = 'worklet';
        // Frames are the usual time to send samples; the timer covers long frames and set-up.
        out.timer = setInterval(fillAudio, 20);
      } else if (context.createScriptProcessor) {
        out.node = context.createScriptProcessor(4096, 0, 2);
        out.node.onaudioprocess = (e) => {
          const left = e.outputBuffer.getChannelData(0), right = e.outputBuffer.getChannelData(1);
          const samples = audio.output === out ? renderChunk(left.length) : null;
          for (let i = 0; i < left.length; ++i) {
            left[i] = samples ? samples[2 * i] / 32768 : 0;
            right[i] = samples ? samples[2 * i + 1] / 32768 : 0;
          }
          if (samples && test) test.audioPlayed += left.length;
        };
        out.kind = 'script';
      } else {
        page.module._free(out.buffer);
        return false;
      }
      out.node.connect(context.destination);
    } catch (e) {
      page.module._free(out.buffer);
      return false;
    }
    audio.output = out;
    if (test) test.audioKind = out.kind;
    return true;
  }

  function closeAudio() {
    const out = audio.output;
    if (!out) return;
    audio.output = null;
    clearInterval(out.timer);
    if (out.kind === 'worklet') out.node.port.postMessage('stop');
    out.node.disconnect();
    page.module._free(out.buffer);
  }

  // ---- What the player calls (platform/web/library_web.js) ---------------------------------------

  const pageApi = {
    openDisplay(width, height, clientWidth, clientHeight, fullScreen, title) {
      canvas.width = width;
      canvas.height = height;
      page.display = { width, height, clientWidth, clientHeight, fullScreen };
      body.classList.toggle('hide-pointer', fullScreen);
      if (title) document.title = title;
      layout();
    },
    closeDisplay() {
      page.display = null;
      body.classList.remove('hide-pointer');
    },
    present(heap, rgba, width, height) {
      const pixels = new Uint8ClampedArray(heap.buffer, rgba, width * height * 4);
      context2d.putImageData(new ImageData(pixels, width, height), 0, 0);
      if (test) {
        test.framesShown += 1;
        test.frameTimes.push(performance.now() - page.frameStart);
      }
    },
    frameShown(index, pixels, pitch, width, height, bitsPerPixel) {
      if (!testFrames) return false;
      const number = index + 1;
      if (testFrames.has(number)) {
        const rowBytes = width * bitsPerPixel / 8;
        const packed = new Uint8Array(rowBytes * height);
        for (let y = 0; y < height; ++y) packed.set(pixels.subarray(y * pitch, y * pitch + rowBytes), y * rowBytes);
        test.frames[number] = { width, height, bitsPerPixel, pixels: packed,
                                canvas: context2d.getImageData(0, 0, width, height).data };
      }
      return number >= lastTestFrame;
    },
    testMode() { return testFrames !== null; },
    takeLeftPress() {
      const pressed = page.leftDown || page.leftPressed;
      page.leftPressed = false;
      return pressed;
    },
    stopRequested() { return page.escape; },
    screenSize() {
      const ratio = window.devicePixelRatio || 1;
      return [Math.round(screen.width * ratio), Math.round(screen.height * ratio)];
    },
    waitFrame,
    sleep(ms) { return new Promise((resolve) => setTimeout(resolve, ms)); },
    openAudio,
    closeAudio,
  };

  // ---- Input -----------------------------------------------------------------------------------

  document.addEventListener('mousedown', (e) => {
    if (e.button !== 0 || e.target === fullScreenButton) return;
    if (body.dataset.state === 'running') {
      page.leftDown = true;
      page.leftPressed = true;
    } else if (body.dataset.state === 'end') {
      page.endPressArmed = true;
    }
  }, true);
  document.addEventListener('mouseup', (e) => { if (e.button === 0) page.leftDown = false; }, true);
  window.addEventListener('blur', () => { page.leftDown = false; });
  document.addEventListener('keydown', (e) => {
    if (e.key === 'Escape' && page.running) page.escape = true;
    if ((e.key === 'f' || e.key === 'F') && !e.ctrlKey && !e.metaKey && !e.altKey) toggleFullScreen();
  });
  startPanel.addEventListener('click', start);
  // Only a click that began on the end screen plays again: the press that ended the intro may be
  // released after the end screen appeared.
  endPanel.addEventListener('click', () => { if (page.endPressArmed) start(); });
  fullScreenButton.addEventListener('click', (e) => { e.stopPropagation(); toggleFullScreen(); });
  window.addEventListener('resize', layout);
  document.addEventListener('fullscreenchange', layout);

  load();
})();
