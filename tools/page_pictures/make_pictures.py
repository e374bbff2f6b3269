#!/usr/bin/python3
"""Draws the page's own pictures: the Pemblo symbols and companions and the pool scene.

The artwork is ours and deliberately simple: each Pemblo is a round water creature on a
bevelled tile, told apart by its colour and the sign it carries; the pool scene is a calm
coastal pool in the page's palette. Run once by hand (python3 with Pillow and WebP support):

    tools/page_pictures/make_pictures.py ui

The outputs are committed; the build does not run this script.
"""

import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

SYMBOLS = {
    # name: (body colour, sign)
    "agents": ((74, 144, 226), "spark"),
    "bots": ((120, 110, 220), "square"),
    "chat": ((38, 166, 154), "bubble"),
    "compute": ((17, 137, 174), "chip"),
    "contribution": ((16, 100, 69), "heart"),
    "drovemark": ((201, 150, 57), "mark"),
    "groups": ((63, 148, 171), "dots"),
    "messaging": ((52, 120, 160), "envelope"),
    "models": ((140, 90, 200), "brain"),
    "network": ((18, 97, 106), "mesh"),
    "security": ((12, 71, 81), "shield"),
    "social": ((220, 120, 110), "dots"),
    "storage": ((86, 130, 150), "stack"),
    "usage": ((200, 160, 60), "bars"),
    "vistrel": ((60, 170, 210), "eye"),
}

SS = 4  # supersampling factor


def mix(a, b, t):
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def draw_sign(d, sign, cx, cy, r, ink):
    w = max(2, int(r * 0.16))
    if sign == "spark":
        for k in range(4):
            a = k * math.pi / 4
            d.line([(cx - r * math.cos(a), cy - r * math.sin(a)), (cx + r * math.cos(a), cy + r * math.sin(a))], fill=ink, width=w)
    elif sign == "square":
        d.rounded_rectangle([cx - r, cy - r, cx + r, cy + r], radius=r * 0.3, outline=ink, width=w)
        d.ellipse([cx - r * 0.5 - w, cy - w, cx - r * 0.5 + w, cy + w], fill=ink)
        d.ellipse([cx + r * 0.5 - w, cy - w, cx + r * 0.5 + w, cy + w], fill=ink)
    elif sign == "bubble":
        d.rounded_rectangle([cx - r, cy - r * 0.7, cx + r, cy + r * 0.5], radius=r * 0.4, outline=ink, width=w)
        d.polygon([(cx - r * 0.4, cy + r * 0.45), (cx - r * 0.6, cy + r), (cx, cy + r * 0.45)], fill=ink)
    elif sign == "chip":
        d.rectangle([cx - r * 0.6, cy - r * 0.6, cx + r * 0.6, cy + r * 0.6], outline=ink, width=w)
        for k in (-0.3, 0.3):
            for s in (-1, 1):
                d.line([(cx + k * r, cy + s * r * 0.6), (cx + k * r, cy + s * r)], fill=ink, width=w)
                d.line([(cx + s * r * 0.6, cy + k * r), (cx + s * r, cy + k * r)], fill=ink, width=w)
    elif sign == "heart":
        d.ellipse([cx - r, cy - r * 0.7, cx, cy + r * 0.2], fill=ink)
        d.ellipse([cx, cy - r * 0.7, cx + r, cy + r * 0.2], fill=ink)
        d.polygon([(cx - r * 0.95, cy - r * 0.1), (cx + r * 0.95, cy - r * 0.1), (cx, cy + r)], fill=ink)
    elif sign == "mark":
        d.arc([cx - r, cy - r, cx + r, cy + r], start=300, end=240, fill=ink, width=w)
        d.rounded_rectangle([cx - r * 0.35, cy - r * 1.1, cx + r * 0.35, cy - r * 0.8], radius=w, fill=ink)
    elif sign == "dots":
        for a in range(3):
            ang = a * 2 * math.pi / 3 - math.pi / 2
            x, y = cx + r * 0.6 * math.cos(ang), cy + r * 0.6 * math.sin(ang)
            d.ellipse([x - r * 0.3, y - r * 0.3, x + r * 0.3, y + r * 0.3], fill=ink)
    elif sign == "envelope":
        d.rectangle([cx - r, cy - r * 0.65, cx + r, cy + r * 0.65], outline=ink, width=w)
        d.line([(cx - r, cy - r * 0.65), (cx, cy + r * 0.1), (cx + r, cy - r * 0.65)], fill=ink, width=w)
    elif sign == "brain":
        d.ellipse([cx - r, cy - r * 0.8, cx + r, cy + r * 0.8], outline=ink, width=w)
        d.line([(cx, cy - r * 0.8), (cx, cy + r * 0.8)], fill=ink, width=w)
        d.arc([cx - r * 0.7, cy - r * 0.4, cx - r * 0.1, cy + r * 0.3], 90, 270, fill=ink, width=w)
        d.arc([cx + r * 0.1, cy - r * 0.4, cx + r * 0.7, cy + r * 0.3], 270, 90, fill=ink, width=w)
    elif sign == "mesh":
        pts = [(cx - r, cy - r * 0.5), (cx + r, cy - r * 0.5), (cx, cy + r)]
        for i, p in enumerate(pts):
            for q in pts[i + 1:]:
                d.line([p, q], fill=ink, width=w)
        for p in pts:
            d.ellipse([p[0] - w * 1.5, p[1] - w * 1.5, p[0] + w * 1.5, p[1] + w * 1.5], fill=ink)
    elif sign == "shield":
        d.polygon([(cx - r * 0.8, cy - r * 0.8), (cx + r * 0.8, cy - r * 0.8), (cx + r * 0.8, cy), (cx, cy + r), (cx - r * 0.8, cy)], outline=ink, width=w)
    elif sign == "stack":
        for k in (-0.6, 0, 0.6):
            d.ellipse([cx - r, cy + k * r - r * 0.3, cx + r, cy + k * r + r * 0.3], outline=ink, width=w)
    elif sign == "bars":
        for i, h in enumerate((0.5, 0.9, 0.7)):
            x = cx - r + i * r * 0.75
            d.rectangle([x, cy + r - 2 * r * h, x + r * 0.5, cy + r], fill=ink)
    elif sign == "eye":
        d.ellipse([cx - r, cy - r * 0.55, cx + r, cy + r * 0.55], outline=ink, width=w)
        d.ellipse([cx - r * 0.3, cy - r * 0.3, cx + r * 0.3, cy + r * 0.3], fill=ink)


def pemblo(size, colour, sign, greeting=False):
    s = size * SS
    img = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(img)
    # The creature: a round body with a lighter belly and two eyes above its sign.
    light = mix(colour, (255, 255, 255), 0.45)
    deep = mix(colour, (0, 20, 30), 0.35)
    d.ellipse([s * 0.08, s * 0.1, s * 0.92, s * 0.94], fill=deep + (255,))
    d.ellipse([s * 0.1, s * 0.08, s * 0.9, s * 0.88], fill=colour + (255,))
    d.ellipse([s * 0.24, s * 0.42, s * 0.76, s * 0.86], fill=light + (255,))
    for ex in (0.38, 0.62):
        d.ellipse([s * (ex - 0.055), s * 0.26, s * (ex + 0.055), s * 0.37], fill=(255, 255, 255, 255))
        d.ellipse([s * (ex - 0.025), s * 0.3, s * (ex + 0.025), s * 0.36], fill=(8, 45, 52, 255))
    draw_sign(d, sign, s * 0.5, s * 0.64, s * 0.14, deep + (255,))
    if greeting:
        d.ellipse([s * 0.78, s * 0.1, s * 0.96, s * 0.3], fill=light + (255,))
    return img.resize((size, size), Image.LANCZOS)


def scene(width):
    height = round(width * 405 / 720)
    s = 2
    img = Image.new("RGB", (width * s, height * s))
    d = ImageDraw.Draw(img)
    sky_top, sky_low = (180, 238, 255), (247, 250, 250)
    sea_top, sea_low = (106, 204, 237), (17, 137, 174)
    horizon = int(height * s * 0.46)
    for y in range(height * s):
        if y < horizon:
            c = mix(sky_top, sky_low, y / horizon)
        else:
            c = mix(sea_top, sea_low, (y - horizon) / (height * s - horizon))
        d.line([(0, y), (width * s, y)], fill=c)
    # The headland and the rock pool's rim.
    d.polygon([(0, horizon), (width * s * 0.3, horizon - height * s * 0.12), (width * s * 0.45, horizon), ], fill=(63, 148, 171))
    d.ellipse([width * s * 0.15, height * s * 0.66, width * s * 0.85, height * s * 1.2], fill=(234, 241, 242))
    d.ellipse([width * s * 0.2, height * s * 0.7, width * s * 0.8, height * s * 1.15], fill=(134, 210, 222))
    for k in range(5):
        y = horizon + (k + 1) * height * s * 0.07
        d.arc([width * s * 0.05, y, width * s * 0.95, y + height * s * 0.08], 200, 340, fill=(255, 255, 255), width=s * 2)
    d.ellipse([width * s * 0.7, height * s * 0.08, width * s * 0.8, height * s * 0.08 + width * s * 0.1], fill=(234, 182, 94))
    img = img.filter(ImageFilter.GaussianBlur(s * 0.6))
    return img.resize((width, height), Image.LANCZOS)


def main(root):
    pemblo_dir = os.path.join(root, "pemblo")
    pools_dir = os.path.join(root, "pools")
    os.makedirs(pemblo_dir, exist_ok=True)
    os.makedirs(pools_dir, exist_ok=True)
    for name, (colour, sign) in SYMBOLS.items():
        for size in (64, 128):
            pemblo(size, colour, sign).save(os.path.join(pemblo_dir, f"{name}-{size}.webp"), "WEBP", quality=82, method=6)
    chat, network = SYMBOLS["chat"], SYMBOLS["network"]
    pemblo(128, *chat).save(os.path.join(pemblo_dir, "chat-poster-128.png"), optimize=True)
    pemblo(128, *chat, greeting=True).save(os.path.join(pemblo_dir, "chat-greeting-128.webp"), "WEBP", quality=82, method=6)
    for size in (128, 256):
        pemblo(size, *network).save(os.path.join(pemblo_dir, f"network-poster-{size}.png"), optimize=True)
        pemblo(size, *network, greeting=True).save(os.path.join(pemblo_dir, f"network-greeting-{size}.webp"), "WEBP", quality=82, method=6)
    for width in (720, 1200):
        scene(width).save(os.path.join(pools_dir, f"coastal-{width}.webp"), "WEBP", quality=78, method=6)


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "ui")
