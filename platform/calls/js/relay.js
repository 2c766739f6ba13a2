// Our isolated world, top-level documents of the console's origin only, at document start:
// relays the page's calls to the native handler "external" and hands back their replies.
// Each document draws a token that page script cannot read; a call carries it and its reply is
// handed only to the document whose token it carries, so a reply never settles a call of a
// document that replaced the caller. A host answers either through the handler's own reply
// (a promise) or by evaluating vantrelDeliver(reply) in this world.
(function () {
  var origin = VTL_ORIGIN, maxBytes = VTL_MAX_BYTES;
  if (window.top !== window || location.origin !== origin) return;
  var handler = window.webkit.messageHandlers.external;
  var doc = document, Event = CustomEvent, stringify = JSON.stringify;
  var bytes = new Uint8Array(16), token = '';
  crypto.getRandomValues(bytes);
  for (var i = 0; i < bytes.length; i++) token += (bytes[i] + 256).toString(16).slice(1);

  // reply: [token, id, status, value as JSON text]
  function deliver(reply) {
    if (!Array.isArray(reply) || reply.length !== 4 || reply[0] !== token) return;
    doc.dispatchEvent(new Event('vantrel:reply', { detail: stringify(reply.slice(1)) }));
  }
  window.vantrelDeliver = deliver;

  // The message's UTF-8 length, counted without a copy, up to a little past the limit.
  function tooLarge(text) {
    if (text.length > maxBytes) return true;
    if (text.length * 3 <= maxBytes) return false;
    for (var i = 0, n = 0; i < text.length && n <= maxBytes; i++) {
      var c = text.charCodeAt(i);
      if (c < 0x80) n += 1;
      else if (c < 0x800) n += 2;
      else if (c >= 0xd800 && c < 0xdc00 && (text.charCodeAt(i + 1) & 0xfc00) === 0xdc00) { n += 4; i++; }
      else n += 3;
    }
    return n > maxBytes;
  }

  function onInvoke(event) {
    var text = event.detail;
    if (typeof text !== 'string' || location.origin !== origin) return;
    event.preventDefault();  // taken: the main world need not offer it again
    // Refused here, before the message is copied on its way to the native side; its promise is
    // answered through the id at the start of the message.
    if (tooLarge(text)) {
      var id = /^\{"id":(\d{1,16})[,}]/.exec(text.slice(0, 32));
      if (id) deliver([token, Number(id[1]), -1,
                       stringify('call message too large: more than ' + maxBytes + ' bytes')]);
      return;
    }
    var answer = handler.postMessage([token, text]);
    if (answer && typeof answer.then === 'function') answer.then(deliver, function () {});
  }
  // document.open() erases the listener: listen again whenever the document's children are
  // replaced (adding it while it is still there does nothing).
  function listen() { doc.addEventListener('vantrel:invoke', onInvoke); }
  listen();
  new MutationObserver(listen).observe(doc, { childList: true });
})();
