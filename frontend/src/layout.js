// The distance from the top of the page to the top of an element, whatever the scroll.
export function pageTop(element) {
    let top = 0;
    for (let e = element; e; e = e.offsetParent) {
        top += e.offsetTop;
    }
    return top;
}
