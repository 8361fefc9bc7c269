// Web Audio for the page (linked with --js-library): a ScriptProcessorNode
// asks the mixer (web_audio.cpp) for each block on the page's thread. The
// context is made by the first key, tap or click, as browsers require, and
// suspended after a while of silence so that an idle page costs nothing;
// the next sound asked for resumes it.
mergeInto(LibraryManager.library, {
  $PlimboAudio: {
    rate: 48000,
    frames: 1024,
    context: null,
    node: null,
    open: false,
    quietBlocks: 0,
    // About two seconds of silence, then the output rests.
    kRestAfterSeconds: 2,
    start: function () {
      if (!PlimboAudio.open) return;
      var Context = window.AudioContext || window.webkitAudioContext;
      if (!PlimboAudio.context) {
        try {
          PlimboAudio.context = new Context({ sampleRate: PlimboAudio.rate, latencyHint: 'interactive' });
        } catch (e) {
          PlimboAudio.context = new Context();
        }
        PlimboAudio.connect();
      }
      PlimboAudio.wake();
    },
    connect: function () {
      var context = PlimboAudio.context;
      // The block the browser asks for: a power of two near the mixer's.
      var size = 256;
      while (size < PlimboAudio.frames && size < 16384) size *= 2;
      var node = context.createScriptProcessor(size, 0, 1);
      // Samples made at the mixer's rate; a context that runs at another
      // takes every block stretched by the ratio (nearest sample).
      var step = PlimboAudio.rate / context.sampleRate;
      node.onaudioprocess = function (e) {
        var out = e.outputBuffer.getChannelData(0);
        var need = Math.max(1, Math.round(out.length * step));
        var at = PlimboAudio.open ? _plimbo_web_audio_mix(need) : 0;
        if (!at) {
          out.fill(0);
          return;
        }
        var samples = HEAP16.subarray(at >> 1, (at >> 1) + need);
        var loud = false;
        for (var i = 0; i < out.length; ++i) {
          var s = samples[Math.min(need - 1, Math.floor(i * step))];
          if (s !== 0) loud = true;
          out[i] = s / 32768;
        }
        PlimboAudio.quietBlocks = loud ? 0 : PlimboAudio.quietBlocks + 1;
        if (PlimboAudio.quietBlocks * out.length > PlimboAudio.kRestAfterSeconds * context.sampleRate) {
          PlimboAudio.quietBlocks = 0;
          context.suspend();
        }
      };
      node.connect(context.destination);
      PlimboAudio.node = node;
    },
    wake: function () {
      var context = PlimboAudio.context;
      PlimboAudio.quietBlocks = 0;
      if (context && context.state === 'suspended') context.resume().catch(function () {});
    },
    gesture: function () {
      PlimboAudio.start();
    },
  },

  plimbo_web_audio_open__deps: ['$PlimboAudio'],
  plimbo_web_audio_open: function (rate, frames) {
    if (!(window.AudioContext || window.webkitAudioContext)) return 0;
    PlimboAudio.rate = rate;
    PlimboAudio.frames = frames;
    PlimboAudio.open = true;
    if (PlimboAudio.context) {
      PlimboAudio.wake();
      return 1;
    }
    // Sound may start only from what the player does on the page.
    ['keydown', 'pointerdown', 'touchend', 'click'].forEach(function (type) {
      window.addEventListener(type, PlimboAudio.gesture, { capture: true, passive: true });
    });
    return 1;
  },

  plimbo_web_audio_close__deps: ['$PlimboAudio'],
  plimbo_web_audio_close: function () {
    PlimboAudio.open = false;
    if (PlimboAudio.context) PlimboAudio.context.suspend();
  },

  plimbo_web_audio_wake__deps: ['$PlimboAudio'],
  plimbo_web_audio_wake: function () {
    PlimboAudio.wake();
  },
});
