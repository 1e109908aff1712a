// The JavaScript half of the web back end, linked into the player with --js-library. Each function
// hands its call to the page's object (Module.introPage, web/page.js), which owns the canvas, the
// listeners, the Web Audio graph and the test hooks.
mergeInto(LibraryManager.library, {
  intro_web_open_display: function (width, height, clientWidth, clientHeight, fullScreen, title) {
    Module.introPage.openDisplay(width, height, clientWidth, clientHeight, fullScreen !== 0, UTF8ToString(title));
  },
  intro_web_close_display: function () {
    Module.introPage.closeDisplay();
  },
  intro_web_present: function (rgba, width, height) {
    Module.introPage.present(HEAPU8, rgba, width, height);
  },
  intro_web_frame_shown: function (index, pixels, pitch, width, height, bitsPerPixel) {
    return Module.introPage.frameShown(index, HEAPU8.subarray(pixels, pixels + pitch * height), pitch, width,
                                       height, bitsPerPixel) ? 1 : 0;
  },
  intro_web_test_mode: function () {
    return Module.introPage.testMode() ? 1 : 0;
  },
  intro_web_now_ms: function () {
    return performance.now();
  },
  intro_web_take_left_press: function () {
    return Module.introPage.takeLeftPress() ? 1 : 0;
  },
  intro_web_stop_requested: function () {
    return Module.introPage.stopRequested() ? 1 : 0;
  },
  intro_web_screen_size: function (width, height) {
    var size = Module.introPage.screenSize();
    HEAP32[width >> 2] = size[0];
    HEAP32[height >> 2] = size[1];
  },
  intro_web_open_audio: function (rate) {
    return Module.introPage.openAudio(rate) ? 1 : 0;
  },
  intro_web_close_audio: function () {
    Module.introPage.closeAudio();
  },
});
