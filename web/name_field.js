// The name field: while the game asks for a high-score name, a real text
// field that a tap focuses, raising a phone's own keyboard. Its characters
// go to the game as typed keys, and the game's own rules decide what is
// kept; the field only shows what was typed into it. Keys of a real
// keyboard reach the game by themselves (the back end listens on the
// window) and are not passed on twice.
'use strict';

window.plimboNameField = (function () {
  const form = document.getElementById('name-form');
  const field = document.getElementById('name');
  let type = null;
  let shadow = '';
  // The last key went to the game already: the change it makes here is not
  // sent again. A phone's keyboard reports no physical key for what it types.
  let keyWent = false;

  field.addEventListener('keydown', (e) => {
    keyWent = e.code !== '' && e.key !== 'Unidentified' && e.key !== 'Process';
    // A phone's Enter comes without a physical key: it finishes the name.
    if (e.key === 'Enter' && !keyWent) {
      e.preventDefault();
      if (type) type(13);
    }
  });
  field.addEventListener('input', () => {
    const now = field.value;
    if (!keyWent && type) {
      let same = 0;
      while (same < shadow.length && same < now.length && shadow[same] === now[same]) ++same;
      for (let i = same; i < shadow.length; ++i) type(8);
      for (let i = same; i < now.length; ++i) type(now.charCodeAt(i));
    }
    keyWent = false;
    shadow = now;
  });
  form.addEventListener('submit', (e) => {
    e.preventDefault();
    if (!keyWent && type) type(13);
    keyWent = false;
  });

  return {
    // on: the game asks for a name (typeCharacter takes a character code) or
    // no longer does.
    show(on, typeCharacter) {
      if (on === !form.hidden) return;
      type = on ? typeCharacter : null;
      field.value = '';
      shadow = '';
      keyWent = false;
      form.hidden = !on;
      if (!on) field.blur();
      console.log(on ? 'plimbo: name entry' : 'plimbo: name entered');
    },
  };
})();
