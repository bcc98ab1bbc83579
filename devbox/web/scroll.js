// Fills the list, and shows every scroll position on the page as plain text. window.wheelSeen
// counts the wheel events the page's own listeners receive.
(function () {
    'use strict';
    var list = document.getElementById('list');
    for (var i = 1; i <= 40; i++) {
        var item = document.createElement('li');
        item.textContent = 'Item ' + i;
        list.appendChild(item);
    }
    window.wheelSeen = 0;
    window.addEventListener('wheel', function () { window.wheelSeen++; }, { capture: true, passive: true });

    var state = document.getElementById('scrollState');
    var ids = ['panel', 'list', 'clip', 'sideways', 'column', 'upright'];
    function update() {
        var page = document.scrollingElement;
        var parts = ['page ' + page.scrollLeft + ',' + page.scrollTop];
        ids.forEach(function (id) {
            var el = document.getElementById(id);
            parts.push(id + ' ' + el.scrollLeft + ',' + el.scrollTop);
        });
        state.textContent = parts.join(' \u00b7 ');
    }
    document.addEventListener('scroll', update, true);
    update();
})();
