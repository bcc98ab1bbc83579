// Hands the client one slice of a body that fetch.js kept in the page: bytes [from, to) of the
// Uint8Array under the request's id, as binary (runJavaScript gives the client a QByteArray). Run in
// the page's main world, only on the appliance's origin; the last slice (and a failed transfer) also
// removes the page's copy. Null when there is nothing to take.
(function () {
    try {
        if (location.origin !== __OV_ORIGIN__)
            return null;
        var holder = window.__ovFetchBodies;
        if (!holder || typeof holder !== 'object')
            return null;
        var id = __OV_ID__;
        var bytes = holder[id];
        if (__OV_LAST__)
            delete holder[id];
        if (!(bytes instanceof Uint8Array) || __OV_TO__ > bytes.length)
            return null;
        return bytes.subarray(__OV_FROM__, __OV_TO__);
    } catch (e) {
        return null;
    }
})()
