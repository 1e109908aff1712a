// The JavaScript half of the studio's preview: the frame loop stops at the frame the page asked
// for (studio_wait unwinds it through ASYNCIFY) until the page asks for a later one.
mergeInto(LibraryManager.library, {
  studio_wait: function () {
    return Asyncify.handleSleep(function (wakeUp) {
      Module.studioPreview.suspended(wakeUp);
    });
  },
});
