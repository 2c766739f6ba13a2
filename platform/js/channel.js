// Main world, every top-level document, at document start, before any binding:
// window.external.invoke and the settling of the calls pending in window._rpc.
// Calls leave and replies arrive as DOM events with text details; only our isolated world's relay
// speaks to the native side, so sub-frames and other sites never reach it.
(function () {
  if (window.top !== window) return;
  var doc = document, Event = CustomEvent, parse = JSON.parse;
  window.external = {
    invoke: function (text) {
      doc.dispatchEvent(new Event('vantrel:invoke', { detail: String(text) }));
    }
  };
  // detail: the JSON text of [id, status, value as JSON text]
  doc.addEventListener('vantrel:reply', function (event) {
    var reply = parse(event.detail), rpc = window._rpc;
    var pending = rpc && rpc[reply[0]];
    if (!pending) return;
    delete rpc[reply[0]];
    var value;
    try { value = parse(reply[2]); } catch (e) {
      pending.reject(new Error('Failed to parse binding result as JSON'));
      return;
    }
    if (reply[1] === 0) pending.resolve(value); else pending.reject(value);
  });
})();
