// Scrolls what is under the pointer by one wheel turn, in the page's own world. The first element
// that can scroll in the turn's direction takes all of it, even at its end: a notch scrolls one
// thing, never a list and then the page behind it. One expression, without a ';' after it: the
// client's guard evaluates it.
(function (x, y, dx, dy, origin) {
    try {
        if (location.origin !== origin || (dx === 0 && dy === 0))
            return;
        var root = document.documentElement;
        var body = document.body;
        for (var el = document.elementFromPoint(x, y); el && el !== body && el !== root; el = el.parentElement) {
            var style = getComputedStyle(el);
            var canY = (style.overflowY === 'auto' || style.overflowY === 'scroll') && el.scrollHeight > el.clientHeight;
            var canX = (style.overflowX === 'auto' || style.overflowX === 'scroll') && el.scrollWidth > el.clientWidth;
            if ((dy !== 0 && canY) || (dx !== 0 && canX)) {
                el.scrollBy(dx, dy);
                return;
            }
        }
        var page = document.scrollingElement || root || body;
        if (page)
            page.scrollBy(dx, dy);
    } catch (e) {
    }
})(__OV_X__, __OV_Y__, __OV_DX__, __OV_DY__, __OV_ORIGIN__)
