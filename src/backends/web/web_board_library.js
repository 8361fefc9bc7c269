// What the page's board code (web/board.js) has for the game, handed to
// web_board.cpp when it asks (linked with --js-library). board.js fills
// Module.plimboBoardWaiting and calls Module._plimbo_web_board_arrived.
mergeInto(LibraryManager.library, {
  plimbo_web_board_take__deps: ['$stringToNewUTF8'],
  plimbo_web_board_take: function (what) {
    var waiting = Module.plimboBoardWaiting || {};
    var key = ['token', 'day'][what];
    var text = waiting[key];
    if (typeof text !== 'string') return 0;
    delete waiting[key];
    return stringToNewUTF8(text);
  },

  plimbo_web_board_daily_seed: function () {
    var waiting = Module.plimboBoardWaiting || {};
    return typeof waiting.seed === 'number' ? waiting.seed : 0;
  },
});
