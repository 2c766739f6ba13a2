// Main world, top-level documents of the console's origin only, at document start: the global
// function that the binding names, which returns a promise settled by the call's reply.
(function () {
  var origin = VTL_ORIGIN, name = VTL_NAME, maxBytes = VTL_MAX_BYTES;
  if (window.top !== window || location.origin !== origin) return;
  var rpc = window._rpc || (window._rpc = { nextSeq: 1 });
  var stringify = JSON.stringify, slice = Array.prototype.slice;
  // UTF-8 length, counted only when the text could be too long.
  function tooLong(text) {
    return text.length * 3 > maxBytes && new TextEncoder().encode(text).length > maxBytes;
  }
  window[name] = function () {
    var seq = rpc.nextSeq++;
    // A value that JSON cannot write throws here, from the call itself.
    var text = stringify({ id: seq, method: name, params: slice.call(arguments) });
    if (tooLong(text))
      return Promise.reject('call message too large: more than ' + maxBytes + ' bytes');
    var promise = new Promise(function (resolve, reject) {
      rpc[seq] = { resolve: resolve, reject: reject };
    });
    window.external.invoke(text, function (why) {
      var pending = rpc[seq];
      if (pending) { delete rpc[seq]; pending.reject(why); }
    });
    return promise;
  };
})();
