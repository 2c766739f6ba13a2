// Main world, every top-level document, at document start, before any binding:
// window.external.invoke and the settling of the calls pending in window._rpc.
// Calls leave and replies arrive as DOM events with text details; only our isolated world's relay
// speaks to the native side, so sub-frames and other sites never reach it.
// document.open() erases the document's event listeners and replaces its children: each world
// listens again whenever the document's children are replaced (adding a listener that is still
// there does nothing), and a call that no relay took is offered once more after that.
(function () {
  if (window.top !== window) return;
  var doc = document, Event = CustomEvent, parse = JSON.parse, later = queueMicrotask.bind(window);
  var add = EventTarget.prototype.addEventListener, dispatch = EventTarget.prototype.dispatchEvent;
  var apply = Reflect.apply;

  // detail: the JSON text of [id, status, value as JSON text]
  function onReply(event) {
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
  }
  function listen() { apply(add, doc, ['vantrel:reply', onReply]); }
  listen();
  new MutationObserver(listen).observe(doc, { childList: true });

  // True when the relay took the call (it cancels the event).
  function offer(text) {
    return !apply(dispatch, doc, [new Event('vantrel:invoke', { detail: text, cancelable: true })]);
  }
  window.external = {
    // `refused`, when given, hears of a call that no relay took (a bound function's promise).
    invoke: function (text, refused) {
      text = String(text);
      if (offer(text)) return;
      later(function () {
        if (!offer(text) && typeof refused === 'function')
          refused('call refused: no channel to the console in this document');
      });
    }
  };
})();
