#!/usr/bin/env python3
"""Draws the four snake plates as SVG, in the manner of an old engraving.

Each snake is a tube swept along a smooth spine. The tube is cut into short
chunks that are painted back to front by depth, so coils and branches can
pass over and under one another. A chunk paints a pale wash, its scales (a
diamond lattice wrapped round the body, so it foreshortens towards the
flanks), tapered cross-contour hatching on the side away from the light and
a heavier contour line. The head is the rounded end of the same tube with
plates, an eye, a mouth line and a tongue drawn on top.

Usage: make_snakes.py OUTDIR   (writes one .svg per plate)
Standard library only; every random choice uses a fixed seed.
"""

import math
import os
import random
import sys

INK = "#2b1d12"
INK_SOFT = "#4a3321"
LIGHT = (-0.45, -0.6, 0.66)  # towards the light: upper left, in front
_l = math.sqrt(sum(c * c for c in LIGHT))
LIGHT = tuple(c / _l for c in LIGHT)

HALF_PI = math.pi / 2


def fmt(v):
    return ("%.1f" % v).rstrip("0").rstrip(".")


def pts_attr(points):
    return " ".join(fmt(x) + "," + fmt(y) for x, y in points)


def path_d(points, close=True):
    d = "M" + " L".join(fmt(x) + "," + fmt(y) for x, y in points)
    return d + ("Z" if close else "")


def smooth(t):
    t = max(0.0, min(1.0, t))
    return t * t * (3 - 2 * t)


def knots(table, x):
    """Smooth (cosine) interpolation through (x, y) pairs."""
    if x <= table[0][0]:
        return table[0][1]
    for (x0, y0), (x1, y1) in zip(table, table[1:]):
        if x <= x1:
            f = (x - x0) / (x1 - x0) if x1 > x0 else 1.0
            f = (1 - math.cos(math.pi * f)) / 2
            return y0 + (y1 - y0) * f
    return table[-1][1]


def catmull_rom(ctrl, steps=24):
    """Dense points through control points (x, y, z)."""
    pts = [ctrl[0]] + list(ctrl) + [ctrl[-1]]
    out = []
    for i in range(1, len(pts) - 2):
        p0, p1, p2, p3 = pts[i - 1], pts[i], pts[i + 1], pts[i + 2]
        for k in range(steps):
            t = k / steps
            t2, t3 = t * t, t * t * t
            out.append(tuple(
                0.5 * (2 * p1[j] + (-p0[j] + p2[j]) * t
                       + (2 * p0[j] - 5 * p1[j] + 4 * p2[j] - p3[j]) * t2
                       + (-p0[j] + 3 * p1[j] - 3 * p2[j] + p3[j]) * t3)
                for j in range(3)))
    out.append(tuple(ctrl[-1]))
    return out


def resample(dense, ds):
    """Points every ds along the polyline, as (x, y, z)."""
    out = [dense[0]]
    carry = 0.0
    for a, b in zip(dense, dense[1:]):
        seg = math.dist(a[:2], b[:2])
        if seg == 0:
            continue
        pos = ds - carry
        while pos <= seg:
            f = pos / seg
            out.append(tuple(a[j] + (b[j] - a[j]) * f for j in range(3)))
            pos += ds
        carry = seg - (pos - ds)
    if math.dist(out[-1][:2], dense[-1][:2]) > ds * 0.3:
        out.append(dense[-1])
    return out


class Svg:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.defs = []
        self.items = []  # (z, order, text)
        self.order = 0
        self.clip_id = 0
        self.hatch_pattern()

    def add(self, z, text):
        self.items.append((z, self.order, text))
        self.order += 1

    def clip(self, points):
        self.clip_id += 1
        cid = "c%d" % self.clip_id
        self.defs.append('<clipPath id="%s"><path d="%s"/></clipPath>'
                         % (cid, path_d(points)))
        return cid

    def hatch_pattern(self):
        self.defs.append(
            '<pattern id="groundhatch" width="8" height="3.4"'
            ' patternUnits="userSpaceOnUse">'
            '<rect x="0" y="1.1" width="8" height="1.1" fill="%s"'
            ' fill-opacity="0.8"/></pattern>' % INK)

    def text(self):
        body = "\n".join(t for _, _, t in sorted(self.items))
        return ('<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d"'
                ' viewBox="0 0 %d %d">\n<defs>\n%s\n</defs>\n%s\n</svg>\n'
                % (self.w, self.h, self.w, self.h, "\n".join(self.defs), body))


def tapered_line(pts, widths):
    """A hatch stroke that swells and thins like a graver's line."""
    if len(pts) < 2:
        return None
    left, right = [], []
    for i, (p, w) in enumerate(zip(pts, widths)):
        a = pts[max(i - 1, 0)]
        b = pts[min(i + 1, len(pts) - 1)]
        dx, dy = b[0] - a[0], b[1] - a[1]
        n = math.hypot(dx, dy) or 1.0
        nx, ny = -dy / n, dx / n
        left.append((p[0] + nx * w, p[1] + ny * w))
        right.append((p[0] - nx * w, p[1] - ny * w))
    return left + right[::-1]


class Tube:
    """A body of varying half-width swept along a spine.

    width(s) gives the half-width at arc length s (from the tail end);
    roll(s) turns the body about its spine (0 shows the back, pi the belly);
    tone(s, a) gives the pattern at arc length s and body angle a, as a fill
    colour or None.
    """

    def __init__(self, ctrl, width, ds=1.5, roll=None, tone=None,
                 scale_len=9.0, scale_cols=22, keeled=False, wash="#eadcbc",
                 hatch_gap=2.6, line=1.7, chunk=14.0,
                 scales_to=None, bark=False, zbias=0.0, marks=None):
        self.p = resample(catmull_rom(ctrl), ds)
        self.ds = ds
        self.n = len(self.p)
        self.length = (self.n - 1) * ds
        self.width = width
        self.roll = roll or (lambda s: 0.0)
        self.tone = tone
        self.scale_len = scale_len
        self.scale_cols = scale_cols
        self.keeled = keeled
        self.wash = wash
        self.hatch_gap = hatch_gap
        self.line = line
        self.chunk = chunk
        self.scales_to = scales_to if scales_to is not None else self.length
        self.bark = bark
        self.zbias = zbias
        # painted markings: (fill, [outline in (s, a) coordinates, ...])
        self.marks = marks or []
        self.w = [width(i * ds) for i in range(self.n)]
        self.nrm = []
        for i in range(self.n):
            a = self.p[max(i - 2, 0)]
            b = self.p[min(i + 2, self.n - 1)]
            dx, dy = b[0] - a[0], b[1] - a[1]
            m = math.hypot(dx, dy) or 1.0
            self.nrm.append((-dy / m, dx / m))

    # geometry -------------------------------------------------------------
    def frame(self, s):
        f = max(0.0, min(self.n - 1.0, s / self.ds))
        i = min(int(f), self.n - 2)
        t = f - i
        p0, p1 = self.p[i], self.p[i + 1]
        n0, n1 = self.nrm[i], self.nrm[i + 1]
        x = p0[0] + (p1[0] - p0[0]) * t
        y = p0[1] + (p1[1] - p0[1]) * t
        nx = n0[0] + (n1[0] - n0[0]) * t
        ny = n0[1] + (n1[1] - n0[1]) * t
        w = self.w[i] + (self.w[i + 1] - self.w[i]) * t
        return x, y, nx, ny, w

    def at(self, s, th):
        """Screen point at arc length s and visible angle th (-pi/2..pi/2)."""
        x, y, nx, ny, w = self.frame(s)
        k = w * math.sin(max(-HALF_PI, min(HALF_PI, th)))
        return x + nx * k, y + ny * k

    def at_u(self, s, u):
        """Screen point at arc length s, u = -1..1 across the body."""
        x, y, nx, ny, w = self.frame(s)
        return x + nx * w * u, y + ny * w * u

    def light(self, s, th):
        x, y, nx, ny, w = self.frame(s)
        st, ct = math.sin(th), math.cos(th)
        n3 = (nx * st, ny * st, ct)
        return max(0.0, sum(a * b for a, b in zip(n3, LIGHT)))

    def z(self, s):
        f = max(0.0, min(self.n - 1.0, s / self.ds))
        return self.p[int(f)][2]

    # drawing ----------------------------------------------------------------
    def outline(self, s0, s1, step=None):
        step = step or self.ds
        ss = []
        s = s0
        while s < s1:
            ss.append(s)
            s += step
        ss.append(s1)
        left = [self.at_u(s, -1) for s in ss]
        right = [self.at_u(s, 1) for s in ss]
        return ss, left, right

    def draw(self, svg):
        s = 0.0
        while s < self.length - 1e-6:
            s1 = min(self.length, s + self.chunk)
            self.draw_chunk(svg, s, s1)
            s = s1

    def draw_chunk(self, svg, s0, s1):
        ss, left, right = self.outline(s0, s1)
        poly = left + right[::-1]
        # a hair of overlap so the wash has no seams
        e0, e1 = max(0.0, s0 - 0.8), min(self.length, s1 + 0.8)
        _, fl, fr = self.outline(e0, e1)
        fill_poly = fl + fr[::-1]
        cid = svg.clip(poly)
        out = ['<g>', '<path d="%s" fill="%s"/>' % (path_d(fill_poly), self.wash)]
        inner = []
        if self.bark:
            inner += self.bark_marks(s0, s1)
        else:
            inner += self.belly_plates(s0, s1)
            inner += self.mark_fills(s0, s1)
            inner += self.scales(s0, s1)
        inner += self.hatching(s0, s1)
        out.append('<g clip-path="url(#%s)">%s</g>' % (cid, "".join(inner)))
        # contour: heavier on the side turned from the light
        for side, pts in ((-1, left), (1, right)):
            mid = (s0 + s1) / 2
            lt = self.light(mid, side * HALF_PI * 0.95)
            wdt = self.line * (1.5 - 0.9 * lt)
            if self.width(mid) < 0.5:
                continue
            out.append('<path d="%s" fill="none" stroke="%s" stroke-width="%s"'
                       ' stroke-linecap="round"/>'
                       % (path_d(pts, False), INK, fmt(wdt)))
        out.append('</g>')
        zm = (self.z(s0) + self.z(s1)) / 2 + self.zbias
        svg.add(zm, "".join(out))

    def visible(self, s, a):
        th = a - self.roll(s)
        th = (th + math.pi) % (2 * math.pi) - math.pi
        return th

    def belly_plates(self, s0, s1):
        """Wide ventral scutes, seen where the body rolls its belly round."""
        out = []
        edge = 0.62 * math.pi
        step = max(3.0, self.scale_len * 0.75)
        s = math.floor(s0 / step) * step
        while s <= s1 + step:
            th0 = self.visible(s, math.pi)
            for sign in (-1, 1):
                pts = []
                for k in range(9):
                    a = math.pi + sign * (math.pi - edge) * k / 8
                    th = self.visible(s, a)
                    if abs(th) < HALF_PI:
                        pts.append(self.at(s + 1.5 * math.cos(th), th))
                if len(pts) > 1:
                    out.append('<path d="%s" fill="none" stroke="%s" '
                               'stroke-width="0.9" stroke-opacity="0.8"/>'
                               % (path_d(pts, False), INK_SOFT))
            s += step
        # belly wash and its border line
        for sign in (-1, 1):
            pts_b, pts_e = [], []
            ss = [s0 - 2 + (s1 - s0 + 4) * k / 10 for k in range(11)]
            for s in ss:
                th = self.visible(s, sign * edge)
                if abs(th) < HALF_PI:
                    pts_b.append(self.at(s, th))
            if len(pts_b) > 1:
                out.append('<path d="%s" fill="none" stroke="%s" '
                           'stroke-width="1.1"/>' % (path_d(pts_b, False), INK))
        return out

    def mark_fills(self, s0, s1):
        out = []
        for fill, rings in self.marks:
            d = ""
            for ring in rings:
                ss = [p[0] for p in ring]
                if max(ss) < s0 - 20 or min(ss) > s1 + 20:
                    continue
                pts = [self.at(sv, self.visible(sv, av)) for sv, av in ring]
                d += path_d(pts)
            if d:
                out.append('<path d="%s" fill="%s" fill-rule="evenodd"/>' % (d, fill))
        return out

    def cast_shadow(self, svg, dx, dy, z, s_from=0.0, s_to=None):
        """Shadow on the ground: the body's outline shifted, engraved as
        close horizontal lines."""
        s_to = self.length if s_to is None else s_to
        d = ""
        s = s_from
        while s < s_to:
            s1 = min(s_to, s + self.chunk)
            _, l, r = self.outline(s, s1, step=3.0)
            poly = [(x + dx, y + dy) for x, y in l + r[::-1]]
            d += path_d(poly)
            s = s1
        svg.add(z, '<path d="%s" fill="url(#groundhatch)"/>' % d)

    def scales(self, s0, s1):
        if self.scales_to <= s0:
            return []
        out = []
        L = self.scale_len
        cols = self.scale_cols
        da = 2 * math.pi / cols
        r0 = int(math.floor((s0 - L) / L))
        r1 = int(math.ceil((min(s1, self.scales_to) + L) / L))
        for r in range(r0, r1 + 1):
            sc = r * L
            if sc < 0 or sc > self.scales_to:
                continue
            w = self.width(sc)
            if w < 1.2:
                continue
            off = 0.5 * da if r % 2 else 0.0
            for c in range(cols):
                a = c * da + off - math.pi
                if abs(a) > 0.6 * math.pi:
                    continue  # belly plates there
                th = self.visible(sc, a)
                if abs(th) > 0.47 * math.pi:
                    continue
                corners = [(sc - 0.56 * L, a), (sc, a + 0.5 * da),
                           (sc + 0.56 * L, a), (sc, a - 0.5 * da)]
                pts = [self.at(s, self.visible(s, aa)) for s, aa in corners]
                lt = self.light(sc, th)
                colour = self.tone(sc, a) if self.tone else None
                fill = colour if colour else "none"
                sw = 0.45 + 0.55 * (1 - lt)
                # rounded diamond: curve through the edge midpoints
                d = "M%s,%s" % (fmt(pts[0][0]), fmt(pts[0][1]))
                for k in range(4):
                    p, q = pts[k], pts[(k + 1) % 4]
                    cx = (p[0] + q[0]) / 2
                    cy = (p[1] + q[1]) / 2
                    mx, my = (pts[0][0] + pts[2][0]) / 2, (pts[0][1] + pts[2][1]) / 2
                    cx += (cx - mx) * 0.25
                    cy += (cy - my) * 0.25
                    d += " Q%s,%s %s,%s" % (fmt(cx), fmt(cy), fmt(q[0]), fmt(q[1]))
                out.append('<path d="%sZ" fill="%s" stroke="%s" stroke-width="%s"'
                           ' stroke-opacity="%s"/>'
                           % (d, fill, INK, fmt(sw), fmt(0.55 + 0.4 * (1 - lt))))
                if self.keeled:
                    k0 = self.at(sc - 0.3 * L, self.visible(sc - 0.3 * L, a))
                    k1 = self.at(sc + 0.35 * L, self.visible(sc + 0.35 * L, a))
                    out.append('<path d="M%s,%s L%s,%s" stroke="%s" stroke-width="0.6"'
                               ' stroke-opacity="0.7"/>'
                               % (fmt(k0[0]), fmt(k0[1]), fmt(k1[0]), fmt(k1[1]), INK))
        return out

    def hatching(self, s0, s1):
        """Cross-contour strokes over the shaded side, swelling with the dark."""
        out = []
        g = self.hatch_gap
        s = math.floor(s0 / g) * g
        while s <= s1 + g:
            head_from = self.length - getattr(self, "head_len", 0) * 1.0
            snout_from = self.length - getattr(self, "head_len", 0) * 0.3
            if 0 <= s <= min(self.length, snout_from) and self.width(s) > 1.0:
                soft = 0.6 if s > head_from else 1.0
                pts, wid = [], []
                segs = []
                for k in range(41):
                    th = -HALF_PI + math.pi * k / 40
                    dark = 1.0 - self.light(s, th) / 0.78
                    if dark > 0.08:
                        # the stroke bows towards the head like a ring round
                        # the body
                        bow = 0.22 * self.width(s) * math.cos(th)
                        pts.append(self.at(s + bow, th))
                        wid.append(soft * (0.12 + 0.75 * min(1.0, dark) ** 1.3))
                    elif pts:
                        segs.append((pts, wid))
                        pts, wid = [], []
                if pts:
                    segs.append((pts, wid))
                for pts, wid in segs:
                    wid[0] *= 0.3
                    wid[-1] *= 0.6
                    poly = tapered_line(pts, wid)
                    if poly:
                        out.append('<path d="%s" fill="%s" fill-opacity="0.85"/>'
                                   % (path_d(poly), INK))
            s += g
        return out

    def bark_marks(self, s0, s1):
        """Bark: long broken furrows along the branch plus ring cracks."""
        out = []
        rnd = random.Random(int(s0 * 10) + 17)
        for k in range(-8, 9):
            th = k / 8 * 1.45
            if rnd.random() < 0.25:
                continue
            a = s0 + rnd.uniform(-3, 3)
            b = s1 + rnd.uniform(-3, 3)
            pts = [self.at(a + (b - a) * j / 6, th + 0.05 * math.sin(j + k))
                   for j in range(7)]
            dark = 1.0 - self.light((a + b) / 2, th) / 0.8
            out.append('<path d="%s" fill="none" stroke="%s" stroke-width="%s"'
                       ' stroke-linecap="round"/>'
                       % (path_d(pts, False), INK, fmt(0.5 + 1.2 * max(0, dark))))
        if rnd.random() < 0.35:
            sm = (s0 + s1) / 2
            pts = [self.at(sm + 2 * math.cos(th), th)
                   for th in [-1.3 + 0.3 * j for j in range(10)]]
            out.append('<path d="%s" fill="none" stroke="%s" stroke-width="0.9"/>'
                       % (path_d(pts, False), INK))
        return out


class Snake(Tube):
    """A tube with a tapering tail, an optional hood and a head in profile.

    profile picks the head outline ("colubrid" or "viper"); head_w is the
    head's half height, neck_w the half-width where head and body meet.
    """

    def __init__(self, ctrl, body_w, head_len, head_w, neck_w, tail_len,
                 profile="colubrid", hood=None, slit=False,
                 head_fill="#efe3c4", **kw):
        self.head_len = head_len
        self.head_w = head_w
        self.neck_w = neck_w
        self.slit = slit
        self.profile = profile
        self.head_fill = head_fill
        total = (len(resample(catmull_rom(ctrl), 1.5)) - 1) * 1.5
        cap = head_len * 0.32

        def width(s):
            sfs = total - s  # from the snout back
            w = body_w
            if s < tail_len:
                w *= smooth(s / tail_len) ** 0.8 * 0.97 + 0.03 * (s / tail_len)
            if hood:
                w = max(w, hood(sfs))
            if sfs < head_len * 2.2:
                # narrows into the neck; the head drawn over it hides the rest
                w = knots([(0, neck_w * 0.45), (head_len * 0.5, neck_w * 0.8),
                           (head_len * 1.0, neck_w), (head_len * 2.2, w)], sfs)
            if sfs < cap:
                x = sfs / cap
                w *= math.sqrt(max(0.0, 1 - (1 - x) ** 2)) * 0.92 + 0.08 * x
            return max(0.0, w)

        kw.setdefault("scales_to", total - head_len * 0.92)
        super().__init__(ctrl, width, **kw)

    def draw(self, svg):
        super().draw(svg)
        self.draw_profile_head(svg)

    def draw_profile_head(self, svg):
        """The head from the side: crown, snout, jaw, lip scales, eye."""
        L, hl = self.length, self.head_len
        H = self.head_w
        base = self.frame(L - hl)
        tip = self.frame(L)
        dx, dy = tip[0] - base[0], tip[1] - base[1]
        m = math.hypot(dx, dy) or 1.0
        dx, dy = dx / m, dy / m
        # the crown faces up the page
        px, py = -dy, dx
        if py > 0:
            px, py = -px, -py
        ln = m + 2.0
        ox, oy = base[0], base[1]

        def P(x, y):
            """x along the head (0 nape, 1 snout), y across in head heights,
            negative towards the crown."""
            return (ox + dx * ln * x - px * H * y, oy + dy * ln * x - py * H * y)

        nb = self.neck_w / H * 1.05
        shapes = {
            "colubrid": [(-0.08, -nb), (0.08, -0.74), (0.3, -0.86), (0.55, -0.8),
                         (0.76, -0.66), (0.9, -0.48), (0.99, -0.24), (1.0, 0.0),
                         (0.96, 0.18), (0.84, 0.32), (0.6, 0.48), (0.35, 0.62),
                         (0.12, 0.7), (-0.08, nb)],
            "viper": [(-0.08, -nb), (0.05, -0.8), (0.2, -0.98), (0.45, -0.86),
                      (0.7, -0.62), (0.9, -0.42), (1.0, -0.2), (0.99, 0.02),
                      (0.9, 0.18), (0.66, 0.4), (0.38, 0.66), (0.15, 0.9),
                      (0.02, 0.84), (-0.08, nb)],
        }
        outline = shapes[self.profile]
        ring = catmull_rom([(x, y, 0) for x, y in outline + outline[:1]], 10)
        pts = [P(x, y) for x, y, _ in ring]
        # the head's wash fades in over the nape, so the neck scales show
        # through where the two meet
        svg.grad_id = getattr(svg, "grad_id", 0) + 1
        gid = "g%d" % svg.grad_id
        g0, g1 = P(-0.08, 0), P(0.04, 0)
        svg.defs.append('<linearGradient id="%s" gradientUnits="userSpaceOnUse"'
                        ' x1="%s" y1="%s" x2="%s" y2="%s">'
                        '<stop offset="0" stop-color="%s" stop-opacity="0"/>'
                        '<stop offset="1" stop-color="%s" stop-opacity="1"/>'
                        '</linearGradient>'
                        % (gid, fmt(g0[0]), fmt(g0[1]), fmt(g1[0]), fmt(g1[1]),
                           self.head_fill, self.head_fill))
        out = ['<path d="%s" fill="url(#%s)"/>' % (path_d(pts), gid)]
        viper = self.profile == "viper"
        if viper:
            # small keeled scales over the crown and cheek
            rnd = random.Random(68)
            for row in range(7):
                y = -0.78 + row * 0.11
                for col in range(12):
                    x = 0.08 + col * 0.065 + (0.032 if row % 2 else 0)
                    if x > 0.8 + y * 0.3 or x > 0.72 or (abs(x - 0.58) < 0.12 and abs(y + 0.4) < 0.14):
                        continue
                    arc = [P(x + 0.03 * math.cos(q), y + 0.05 * math.sin(q))
                           for q in [-1.9 + 0.38 * k for k in range(11)]]
                    out.append(_line(arc, 0.7, INK, 0.7 + rnd.uniform(0, 0.2)))

        def mouth_y(x):
            return (0.1 + 0.3 * (1 - x) + (0.08 if viper else 0.0) * (1 - x)) if x > 0.2 else 0.0

        # shade under the jaw and the throat: short strokes along the lower edge
        k = 0.04
        while k < 0.95:
            y_edge = knots([(x, y) for x, y in
                            sorted(outline[len(outline) // 2:], key=lambda q: q[0])], k)
            a = P(k, y_edge - 0.02)
            b = P(k + 0.02, y_edge - 0.28)
            out.append('<path d="%s" fill="%s" fill-opacity="0.8"/>'
                       % (path_d(tapered_line([a, b], [0.9, 0.15])), INK))
            k += 0.045
        # crown shading towards the back of the head
        k = 0.02
        while k < 0.45:
            y_edge = knots([(x, y) for x, y in
                            sorted(outline[:len(outline) // 2], key=lambda q: q[0])], k)
            a = P(k, y_edge + 0.02)
            b = P(k + 0.03, y_edge + 0.22)
            out.append('<path d="%s" fill="%s" fill-opacity="0.6"/>'
                       % (path_d(tapered_line([a, b], [0.6, 0.1])), INK))
            k += 0.05
        # mouth line with the corner of the jaw
        xs = [0.98 - 0.04 * j for j in range(21)]
        mouth = [P(x, mouth_y(x)) for x in xs]
        mouth.append(P(0.14, mouth_y(0.18) - 0.08))
        out.append(_line(mouth, 1.6))
        # upper lip scales
        for j in range(8):
            x = 0.9 - j * 0.085
            out.append(_line([P(x, mouth_y(x)), P(x + 0.02, mouth_y(x) - 0.26)], 0.8))
        out.append(_line([P(x, mouth_y(x) - 0.26) for x in
                          [0.92 - 0.05 * j for j in range(14)]], 0.7, INK, 0.8))
        # lower lip scales
        for j in range(8):
            x = 0.86 - j * 0.085
            out.append(_line([P(x, mouth_y(x) + 0.02), P(x - 0.01, mouth_y(x) + 0.2)],
                             0.7, INK, 0.8))
        # crown plates
        for x0, y0, x1, y1 in [(0.86, -0.5, 0.8, -0.3), (0.7, -0.68, 0.66, -0.45),
                               (0.4, -0.85, 0.38, -0.55), (0.2, -0.8, 0.16, -0.5)]:
            out.append(_line([P(x0, y0), P(x1, y1)], 0.8, INK, 0.8))
        # nostril, and the pit of a pit viper
        nx_, ny_ = P(0.9, -0.2)
        out.append('<ellipse cx="%s" cy="%s" rx="2" ry="1.5" fill="%s"/>'
                   % (fmt(nx_), fmt(ny_), INK))
        ex, ey = P(0.6 if not viper else 0.58, -0.36 if not viper else -0.4)
        r = H * (0.19 if not viper else 0.15)
        if viper:
            qx, qy = P(0.78, -0.18)
            out.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>'
                       % (fmt(qx), fmt(qy), fmt(r * 0.35), INK))
            # dark stripe from the eye back to the angle of the jaw
            band = [P(0.56, -0.32), P(0.4, -0.2), P(0.24, -0.02), P(0.16, 0.1),
                    P(0.22, 0.14), P(0.38, 0.0), P(0.55, -0.2)]
            out.append('<path d="%s" fill="%s" fill-opacity="0.75"/>'
                       % (path_d(band), "#4a3019"))
        # eye
        out.append('<circle cx="%s" cy="%s" r="%s" fill="#f3e8cf" stroke="%s"'
                   ' stroke-width="1.4"/>' % (fmt(ex), fmt(ey), fmt(r * 1.3), INK))
        out.append('<circle cx="%s" cy="%s" r="%s" fill="#b0823c"/>'
                   % (fmt(ex), fmt(ey), fmt(r)))
        if self.slit:
            ang = math.degrees(math.atan2(py, px))
            out.append('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="%s"'
                       ' transform="rotate(%s %s %s)"/>'
                       % (fmt(ex), fmt(ey), fmt(r * 0.85), fmt(r * 0.22), INK,
                          fmt(ang), fmt(ex), fmt(ey)))
        else:
            out.append('<circle cx="%s" cy="%s" r="%s" fill="%s"/>'
                       % (fmt(ex), fmt(ey), fmt(r * 0.58), INK))
        out.append('<circle cx="%s" cy="%s" r="%s" fill="#fbf5e6"/>'
                   % (fmt(ex - r * 0.3), fmt(ey - r * 0.35), fmt(max(0.8, r * 0.2))))
        # brow plate over the eye
        out.append(_line([P(0.72, -0.5), P(0.6, -0.62), P(0.46, -0.55)], 1.2))
        # contour from the nape over the snout to the throat; the back edge
        # is left open so the head runs on into the neck
        n_back = 3
        out.append('<path d="%s" fill="none" stroke="%s" stroke-width="1.9"'
                   ' stroke-linejoin="round" stroke-linecap="round"/>'
                   % (path_d(pts[n_back:len(pts) - 10 - n_back], False), INK))
        # forked tongue
        t0 = P(1.0, 0.06)
        tl = hl * 0.55
        mid = (t0[0] + dx * tl, t0[1] + dy * tl)
        out.append('<path d="M%s,%s Q%s,%s %s,%s" fill="none" stroke="#6b2418"'
                   ' stroke-width="2.2" stroke-linecap="round"/>'
                   % (fmt(t0[0]), fmt(t0[1]), fmt(t0[0] + dx * tl * 0.5 + px * 3),
                      fmt(t0[1] + dy * tl * 0.5 + py * 3), fmt(mid[0]), fmt(mid[1])))
        for sg in (-1, 1):
            tp = (mid[0] + dx * hl * 0.2 + sg * px * hl * 0.1,
                  mid[1] + dy * hl * 0.2 + sg * py * hl * 0.1)
            out.append('<path d="M%s,%s L%s,%s" stroke="#6b2418" stroke-width="1.7"'
                       ' stroke-linecap="round"/>'
                       % (fmt(mid[0]), fmt(mid[1]), fmt(tp[0]), fmt(tp[1])))
        svg.add(self.z(L) + self.zbias + 0.001, "<g>%s</g>" % "".join(out))

def _line(pts, w, colour=INK, opacity=1.0):
    return ('<path d="%s" fill="none" stroke="%s" stroke-width="%s"'
            ' stroke-linecap="round" stroke-linejoin="round"%s/>'
            % (path_d(pts, False), colour, fmt(w),
               "" if opacity >= 1 else ' stroke-opacity="%s"' % fmt(opacity)))


# ground and foliage ------------------------------------------------------------

def ground(svg, cx, cy, rx, ry, seed, z=-100.0, tufts=6):
    """A patch of earth: horizontal engraved strokes, pebbles and grass."""
    rnd = random.Random(seed)
    out = []
    rows = int(ry * 2 / 3.2)
    for i in range(rows):
        y = cy - ry + i * 3.2
        f = 1 - ((y - cy) / ry) ** 2
        if f <= 0:
            continue
        half = rx * math.sqrt(f)
        x = cx - half + rnd.uniform(0, 12)
        while x < cx + half - 8:
            seg = rnd.uniform(10, 46)
            dark = 0.35 + 0.6 * (1 - f) * 0 + 0.5 * max(0, (y - cy) / ry)
            w = 0.5 + 0.7 * dark
            if rnd.random() < 0.82:
                x1 = min(x + seg, cx + half)
                out.append(_line([(x, y), ((x + x1) / 2, y + rnd.uniform(-0.8, 0.8)),
                                  (x1, y)], w, INK, 0.75))
            x += seg + rnd.uniform(3, 14)
    for _ in range(int(rx / 14)):
        px = cx + rnd.uniform(-0.85, 0.85) * rx
        py = cy + rnd.uniform(-0.3, 0.75) * ry
        r = rnd.uniform(2.5, 6)
        out.append('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="#efe3c7"'
                   ' stroke="%s" stroke-width="1.1"/>'
                   % (fmt(px), fmt(py), fmt(r * 1.3), fmt(r * 0.8), INK))
        out.append(_line([(px - r * 0.6, py + r * 0.5), (px + r * 1.1, py + r * 0.3)],
                         0.9, INK, 0.8))
    for _ in range(tufts):
        gx = cx + rnd.uniform(-0.95, 0.95) * rx
        gy = cy + rnd.uniform(-0.2, 0.6) * ry
        for _ in range(rnd.randint(4, 8)):
            h = rnd.uniform(12, 30)
            lean = rnd.uniform(-0.7, 0.7)
            tip = (gx + lean * h + rnd.uniform(-3, 3), gy - h)
            ctrl = (gx + lean * h * 0.2, gy - h * 0.6)
            out.append('<path d="M%s,%s Q%s,%s %s,%s" fill="none" stroke="%s"'
                       ' stroke-width="1.1" stroke-linecap="round"/>'
                       % (fmt(gx + rnd.uniform(-3, 3)), fmt(gy), fmt(ctrl[0]),
                          fmt(ctrl[1]), fmt(tip[0]), fmt(tip[1]), INK))
    svg.add(z, "<g>%s</g>" % "".join(out))


def leaf(svg, base, angle, length, width, z, seed):
    rnd = random.Random(seed)
    ca, sa = math.cos(angle), math.sin(angle)

    def P(u, v):
        return (base[0] + ca * u - sa * v, base[1] + sa * u + ca * v)
    up = [P(length * t, width * math.sin(math.pi * t) ** 0.8) for t in [j / 16 for j in range(17)]]
    lo = [P(length * t, -width * math.sin(math.pi * t) ** 0.8) for t in [j / 16 for j in range(17)]]
    out = ['<path d="%s" fill="#dfd6a8" stroke="%s" stroke-width="1.3"/>'
           % (path_d(up + lo[::-1]), INK)]
    out.append(_line([P(0, 0), P(length * 0.5, width * 0.05), P(length * 0.97, 0)], 1.0))
    for j in range(1, 8):
        t = j / 8.5
        for sgn in (-1, 1):
            a = P(length * t, 0)
            b = P(length * (t + 0.09), sgn * width * 0.75 * math.sin(math.pi * (t + 0.05)))
            out.append(_line([a, b], 0.6, INK, 0.8))
    # shade the lower half with fine hatching
    for j in range(2, 30):
        t = j / 31
        a = P(length * t, -width * 0.1)
        b = P(length * (t + 0.02), -width * 0.85 * math.sin(math.pi * t) ** 0.8)
        out.append(_line([a, b], 0.45, INK, 0.7))
    svg.add(z, "<g>%s</g>" % "".join(out))


# pattern helpers ---------------------------------------------------------------------

def rgba(hexcol, alpha):
    r, g, b = (int(hexcol[i:i + 2], 16) for i in (1, 3, 5))
    return "rgba(%d,%d,%d,%s)" % (r, g, b, fmt(alpha))


# the four plates -------------------------------------------------------------------

def plate_magnetic():
    """Coiled pit viper with a chain of dorsal diamonds and a rattle."""
    W, H = 524, 808
    svg = Svg(W, H)
    cx, cy = 262.0, 650.0
    ctrl = []
    turns = 2.25
    n = 46
    for i in range(n + 1):
        t = i / n
        phi = math.pi * 0.85 + t * turns * 2 * math.pi
        r = 205 - 100 * t
        lift = 78 * t
        x = cx + r * math.cos(phi)
        y = cy - lift + r * 0.40 * math.sin(phi)
        z = math.sin(phi) + 2.3 * t * turns
        ctrl.append((x, y, z))
    # the neck rises from the back of the top coil in an S
    ex, ey, ez = ctrl[-1]
    ctrl += [(ex + 30, ey - 40, 9), (cx + 70, 470, 10), (cx + 10, 395, 10),
             (cx - 60, 330, 10), (cx - 30, 250, 10), (cx + 40, 190, 10),
             (cx + 35, 135, 10), (cx - 5, 95, 10)]

    total = (len(resample(catmull_rom(ctrl), 1.5)) - 1) * 1.5

    def diamond(sc, hs, ha):
        return [(sc - hs, 0.0), (sc - hs * 0.1, ha), (sc + hs, 0.0), (sc - hs * 0.1, -ha)]

    # a chain of dark, pale-edged diamonds down the back
    period = 54.0
    pale, dark = [], []
    s = 150.0
    while s < total - 90:
        pale.append(diamond(s, 30, 1.2))
        dark.append(diamond(s, 23, 0.92))
        s += period
    flank = []
    s = 150.0 + period / 2
    while s < total - 110:
        for sg in (-1, 1):
            flank.append([(s - 9, sg * 1.45), (s, sg * 1.2), (s + 9, sg * 1.45),
                          (s, sg * 1.75)])
        s += period
    # black and pale rings on the tail
    rings = []
    for k in range(5):
        s0 = 22 + k * 24
        side = [(-1.55 + 3.1 * j / 12) for j in range(13)]
        rings.append([(s0, a) for a in side] + [(s0 + 12, a) for a in side[::-1]])
    marks = [(rgba("#f4e9cc", 0.9), pale), (rgba("#6d4a28", 0.85), dark),
             (rgba("#7a5a38", 0.6), flank), (rgba("#3a2616", 0.8), rings)]

    def tone(s, a):
        return None

    snake = Snake(ctrl, body_w=23, head_len=66, head_w=32, neck_w=15,
                  marks=marks, tail_len=120, tone=tone, scale_len=8.5, scale_cols=26,
                  keeled=True, wash="#e3cfa2", roll=lambda s: 0.0,
                  line=1.8, slit=True,
                  profile="viper", head_fill="#e4cf9f")

    snake.draw(svg)
    # rattle at the tail end
    rattle = []
    tx, ty, tnx, tny, _ = snake.frame(0)
    a, b = snake.p[0], snake.p[6]
    fx, fy = a[0] - b[0], a[1] - b[1]
    m = math.hypot(fx, fy)
    fx, fy = fx / m, fy / m
    for k in range(6):
        c = (a[0] + fx * (4 + k * 7.5), a[1] + fy * (4 + k * 7.5))
        rw = 8.5 - k * 0.8
        ang = math.degrees(math.atan2(fy, fx))
        rattle.append('<ellipse cx="%s" cy="%s" rx="5" ry="%s" transform="rotate(%s %s %s)"'
                      ' fill="#d9c294" stroke="%s" stroke-width="1.4"/>'
                      % (fmt(c[0]), fmt(c[1]), fmt(rw), fmt(ang), fmt(c[0]), fmt(c[1]), INK))
        rattle.append('<ellipse cx="%s" cy="%s" rx="1.6" ry="%s" transform="rotate(%s %s %s)"'
                      ' fill="%s" fill-opacity="0.6"/>'
                      % (fmt(c[0] + fx * 2), fmt(c[1] + fy * 2), fmt(rw * 0.8), fmt(ang),
                         fmt(c[0] + fx * 2), fmt(c[1] + fy * 2), INK))
    svg.add(snake.z(0) - 0.01, "<g>%s</g>" % "".join(rattle))
    coil_len = (len(resample(catmull_rom(ctrl[:n + 1]), 1.5)) - 1) * 1.5
    snake.cast_shadow(svg, 8, 10, -50, 0, coil_len)
    ground(svg, cx, 700, 250, 70, seed=68, tufts=5)
    return svg


def plate_tube():
    """Slender banded snake gliding in a vertical S."""
    W, H = 423, 563
    svg = Svg(W, H)
    ctrl = []
    n = 14
    for i in range(n + 1):
        t = i / n
        y = 530 - t * 430
        x = 205 + 140 * math.sin(t * 2.6 * math.pi + 0.5) * (0.55 + 0.45 * t)
        ctrl.append((x, y, 0))
    ctrl.append((ctrl[-1][0] + 14, ctrl[-1][1] - 46, 0))

    def tone(s, a):
        period = 46.0
        ph = (s % period)
        if ph < 20:
            return rgba("#3f2a1a", 0.75)  # black band
        if ph < 25 or ph > 41:
            return rgba("#f4ecd6", 0.95)  # narrow pale ring
        return rgba("#a2512e", 0.45)      # red saddle

    total = (len(resample(catmull_rom(ctrl), 1.5)) - 1) * 1.5
    hl = 44.0

    snake = Snake(ctrl, body_w=16, head_len=hl, head_w=17, neck_w=14,
                  profile="colubrid", head_fill="#ecd5bb",
                  tail_len=100, tone=tone, scale_len=7, scale_cols=22,
                  wash="#eedcc0", roll=lambda s: 0.35 * math.sin(s / 70),
                  line=1.6, hatch_gap=2.3)
    snake.draw(svg)
    snake.cast_shadow(svg, 7, 9, -50, 0, snake.length - 20)
    pebbles(svg, [(95, 470, 5), (110, 478, 3.5), (330, 160, 4), (342, 152, 2.5),
                  (60, 250, 4.5), (360, 420, 3.5), (300, 520, 5)], -40)
    return svg


def pebbles(svg, spots, z):
    out = []
    for x, y, r in spots:
        out.append('<ellipse cx="%s" cy="%s" rx="%s" ry="%s" fill="#efe3c7"'
                   ' stroke="%s" stroke-width="1.1"/>'
                   % (fmt(x), fmt(y), fmt(r * 1.3), fmt(r * 0.85), INK))
        out.append(_line([(x - r * 0.7, y + r * 0.45), (x + r * 1.1, y + r * 0.25)],
                         0.9, INK, 0.8))
        for k in range(3):
            yy = y + r * 1.1 + k * 2.6
            out.append(_line([(x - r * (1.2 - 0.3 * k), yy), (x + r * (1.9 - 0.4 * k), yy)],
                             0.8, INK, 0.7))
    svg.add(z, "<g>%s</g>" % "".join(out))


def plate_transformer():
    """Tree snake wound round a branch, its fore-body climbing free."""
    W, H = 597, 774
    svg = Svg(W, H)
    b0, b1 = (10.0, 715.0), (592.0, 410.0)
    bx, by = b1[0] - b0[0], b1[1] - b0[1]
    bl = math.hypot(bx, by)
    ux, uy = bx / bl, by / bl
    nx, ny = -uy, ux

    def axis(t):
        wob = 7 * math.sin(t * 6.5)
        return b0[0] + bx * t + nx * wob, b0[1] + by * t + ny * wob

    branch_ctrl = [axis(j / 10) + (0,) for j in range(11)]
    branch = Tube(branch_ctrl, lambda s: 25 - 8 * s / bl, bark=True, wash="#d9c7a0",
                  line=2.0, chunk=18, hatch_gap=3.0)
    branch.draw(svg)
    # a twig with leaves behind the snake
    tw0 = axis(0.78)
    twig = Tube([(tw0[0], tw0[1], -0.5), (tw0[0] + 25, tw0[1] - 80, -0.5),
                 (tw0[0] + 15, tw0[1] - 170, -0.5)],
                lambda s: 9 - 5 * s / 180, bark=True, wash="#d9c7a0", line=1.6,
                chunk=16, hatch_gap=3.0, zbias=-0.6)
    twig.draw(svg)
    leaf(svg, (tw0[0] + 15, tw0[1] - 170), -1.9, 80, 20, -0.55, 1)
    leaf(svg, (tw0[0] + 26, tw0[1] - 100), -0.5, 72, 17, -0.55, 2)
    leaf(svg, (tw0[0] + 20, tw0[1] - 60), 0.6, 60, 15, -0.55, 4)
    tw1 = axis(0.3)
    leaf(svg, (tw1[0], tw1[1] + 20), 2.0, 62, 15, -0.7, 3)

    # tail hangs below, the body winds round the branch, the head climbs free
    ctrl = [(58, 770, 1), (70, 745, 1), (92, 720, 1)]
    R = 29.0
    t0, t1, turns = 0.13, 0.55, 2.5
    for k in range(60):
        f = k / 59
        t = t0 + (t1 - t0) * f
        ph = f * turns * 2 * math.pi
        ax, ay = axis(t)
        rr = R * (0.85 + 0.15 * math.sin(ph) ** 2)
        ctrl.append((ax + nx * rr * math.cos(ph), ay + ny * rr * math.cos(ph),
                     math.sin(ph) * 2))
    lx, ly, lz = ctrl[-1]
    ctrl += [(lx + 12, ly - 50, 2), (lx - 5, ly - 120, 2), (lx - 60, ly - 180, 2),
             (lx - 75, ly - 255, 2), (lx - 30, ly - 325, 2), (lx - 40, ly - 390, 2),
             (lx - 85, ly - 430, 2)]

    def tone(s, a):
        aa = abs(a)
        if 0.95 < aa < 1.25:
            return rgba("#4d5a2b", 0.7)  # dark lateral stripe
        if aa < 0.25:
            return rgba("#6c7a3c", 0.45)
        if ((s * 0.37 + a * 9) % 13) < 1.3 and aa < 0.9:
            return rgba("#2f2a17", 0.75)  # fine flecks
        return rgba("#9aa45c", 0.3)

    snake = Snake(ctrl, body_w=10.5, head_len=38, head_w=13, neck_w=8,
                  tail_len=200, tone=tone, scale_len=6.2, scale_cols=18,
                  wash="#e3e0b6",
                  roll=lambda s: 0.0, line=1.5, hatch_gap=2.2,
                  profile="colubrid", head_fill="#e6e4c0")
    snake.draw(svg)
    return svg


def plate_diode():
    """Rearing cobra, hood spread, its coils on the ground."""
    W, H = 597, 774
    svg = Svg(W, H)
    cx, cy = 300.0, 652.0
    ctrl = []
    n = 30
    turns = 1.25
    for i in range(n + 1):
        t = i / n
        phi = t * turns * 2 * math.pi
        r = 228 - 80 * t
        x = cx + r * math.cos(phi)
        y = cy + r * 0.3 * math.sin(phi) - 10 * t
        ctrl.append((x, y, math.sin(phi) + 2.2 * t))
    ex, ey, ez = ctrl[-1]
    ctrl += [(ex + 22, ey - 40, 5), (316, 590, 6), (310, 520, 6), (296, 440, 6),
             (300, 360, 6), (304, 290, 6), (300, 225, 6), (290, 175, 6),
             (272, 150, 6), (238, 146, 6)]

    head_len = 50.0

    def hood(sfs):
        # the spread ribs: a smooth, slightly egg-shaped swelling
        x = (sfs - head_len * 0.95) / (head_len * 5.0)
        if not 0 < x < 1:
            return 0.0
        if x < 0.3:
            return 64 * math.sin(HALF_PI * x / 0.3) ** 0.6
        return 64 * math.cos(HALF_PI * (x - 0.3) / 0.7) ** 1.1

    total = (len(resample(catmull_rom(ctrl), 1.5)) - 1) * 1.5

    def ellipse(sc, ac, rs, ra, n=28):
        return [(sc + rs * math.cos(2 * math.pi * k / n),
                 ac + ra * math.sin(2 * math.pi * k / n)) for k in range(n)]

    # a single pale, dark-rimmed ring on the back of the hood
    sc = total - head_len * 2.55

    def oval(rs, ra, n=40):
        pts = []
        for k in range(n):
            q = 2 * math.pi * k / n
            wob = 1 + 0.07 * math.sin(3 * q + 0.4) + 0.04 * math.cos(5 * q)
            pts.append((sc + rs * wob * math.cos(q) * (1 + 0.12 * math.sin(q)),
                        ra * wob * math.sin(q)))
        return pts
    marks = [
        (rgba("#3a2616", 0.75), [oval(30, 0.52), oval(25, 0.43)]),
        (rgba("#f3e9cf", 0.8), [oval(25, 0.43), oval(16, 0.27)]),
        (rgba("#3a2616", 0.55), [oval(16, 0.27), oval(12, 0.2)]),
    ]

    def tone(s, a):
        sfs = total - s
        if sfs > head_len * 5 and (s % 64) < 16:
            return rgba("#5b3d22", 0.6)  # faint cross bands on the body
        return rgba("#9a7a4c", 0.35)

    snake = Snake(ctrl, body_w=19, head_len=head_len, head_w=22, neck_w=17,
                  tail_len=170, tone=tone, scale_len=8, scale_cols=24,
                  wash="#e6d4aa", roll=lambda s: 0.0, hood=hood,
                  profile="colubrid", head_fill="#e9d8b0",
                  line=1.8, hatch_gap=2.5, marks=marks)
    snake.draw(svg)
    coil_len = (len(resample(catmull_rom(ctrl[:n + 1]), 1.5)) - 1) * 1.5
    snake.cast_shadow(svg, 8, 10, -50, 0, coil_len + 60)
    ground(svg, cx, 690, 285, 72, seed=145, tufts=6)
    return svg


PLATES = {
    "snake_archiveplate_0068": plate_magnetic,
    "snake_archiveplate_0070": plate_tube,
    "snake_NA_0145": plate_transformer,
    "snake_fieldatlas_0145": plate_diode,
}


def main():
    outdir = sys.argv[1] if len(sys.argv) > 1 else "."
    only = sys.argv[2:]
    for name, make in PLATES.items():
        if only and name not in only:
            continue
        svg = make()
        with open(os.path.join(outdir, name + ".svg"), "w") as f:
            f.write(svg.text())


if __name__ == "__main__":
    main()
