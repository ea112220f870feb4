"""Reading a screenshot as a person reads the screen: colours, dark ink, runs along a row, the
shift that lines one picture up with another. Pictures come from Session.grab (RGB bytes)."""

import time


class Picture:
    def __init__(self, grabbed):
        self.width, self.height, self.data = grabbed

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return self.data[i:i + 3]

    def gray(self, x, y):
        i = (y * self.width + x) * 3
        return (self.data[i] + self.data[i + 1] + self.data[i + 2]) // 3

    def dark(self, x, y, level=110):
        return 0 <= x < self.width and 0 <= y < self.height and self.gray(x, y) < level

    def row(self, y, x0, x1):
        i = y * self.width * 3
        return self.data[i + x0 * 3:i + x1 * 3]

    def runs(self, y, x0, x1):
        """[(colour, first x, length)] of the runs of one colour along a row."""
        found = []
        for x in range(x0, x1):
            colour = self.pixel(x, y)
            if found and found[-1][0] == colour:
                found[-1][2] += 1
            else:
                found.append([colour, x, 1])
        return [tuple(r) for r in found]

    def ink_columns(self, x0, x1, y0, y1, level=110):
        """The x of each column of the rectangle that holds dark ink."""
        return [x for x in range(x0, x1) if any(self.dark(x, y, level) for y in range(y0, y1))]

    def glyphs(self, x0, x1, y0, y1, level=110):
        """The dark shapes of a line of text, left to right: [(left, right, top, bottom)], shapes
        apart where a column without ink lies between them."""
        shapes = []
        for x in range(x0, x1):
            rows = [y for y in range(y0, y1) if self.dark(x, y, level)]
            if not rows:
                continue
            if shapes and shapes[-1][1] == x - 1:
                left, _, top, bottom = shapes[-1]
                shapes[-1] = (left, x, min(top, rows[0]), max(bottom, rows[-1]))
            else:
                shapes.append((x, x, rows[0], rows[-1]))
        return shapes


def settled(s, win=None, timeout=10):
    """A picture of the window once two pictures in a row are alike (the drawing has ended)."""
    deadline = time.monotonic() + timeout
    previous = s.grab(win)
    while True:
        time.sleep(0.15)
        now = s.grab(win)
        if now[2] == previous[2] or time.monotonic() > deadline:
            return Picture(now)
        previous = now


def alike(a, b, ya, yb, x0, x1, shift=0):
    """The share of pixels of row ya of a (x0..x1) equal to those of row yb of b, shift to the right."""
    ra = a.row(ya, x0, x1)
    rb = b.row(yb, x0 + shift, x1 + shift)
    if len(ra) != len(rb) or not ra:
        return 0.0
    same = sum(1 for i in range(0, len(ra), 3) if ra[i:i + 3] == rb[i:i + 3])
    return same / (len(ra) // 3)


def plain(a, y, x0, x1):
    """Whether a row holds one colour only."""
    first = a.pixel(x0, y)
    return all(a.pixel(x, y) == first for x in range(x0, x1))


def horizontal_shift(a, b, rows, x0, x1, most=200, share=0.97):
    """How far to the right the content of rows of a stands in b (the same rows), or None when no
    shift up to `most` pixels lines them up. Rows of one colour say nothing and are left out."""
    rows = [y for y in rows if not plain(a, y, x0, x1)]
    if not rows:
        return None
    for shift in range(0, most + 1):
        if all(alike(a, b, y, y, x0, x1, shift) >= share for y in rows):
            return shift
    return None
