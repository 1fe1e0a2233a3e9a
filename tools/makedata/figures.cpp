// The figures of the sprite fonts (see figures.h).
#include "tools/makedata/figures.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "tools/makedata/inks.h"

namespace StandIn::Figures {

namespace {

using Art::Point;

Point Along(Point from, int angle, int length) {
  return {from.x + Art::Sin1024(angle) * length / 1024,
          from.y + Art::Cos1024(angle) * length / 1024};
}

struct Joints {
  Point hip, neck, head;
  Point elbowL, handL, elbowR, handR;
  Point kneeL, footL, kneeR, footR;
};

Joints PlaceJoints(const Pose& pose, int hx, int hy, int unit) {
  Joints j;
  j.hip = {hx, hy};
  j.neck = Along(j.hip, pose.lean, unit * 3);
  j.head = Along(j.neck, pose.lean, unit * 3 / 2);
  const Point shoulder = Along(j.hip, pose.lean, unit * 5 / 2);
  j.elbowL = Along(shoulder, pose.upperArmL, unit * 8 / 5);
  j.handL = Along(j.elbowL, pose.foreArmL, unit * 3 / 2);
  j.elbowR = Along(shoulder, pose.upperArmR, unit * 8 / 5);
  j.handR = Along(j.elbowR, pose.foreArmR, unit * 3 / 2);
  j.kneeL = Along(j.hip, pose.thighL, unit * 2);
  j.footL = Along(j.kneeL, pose.shinL, unit * 2);
  j.kneeR = Along(j.hip, pose.thighR, unit * 2);
  j.footR = Along(j.kneeR, pose.shinR, unit * 2);
  return j;
}

void Limb(Art::Canvas& canvas, Point a, Point b, int radius, uint8_t first, int levels) {
  Art::ShadedStroke(canvas, a, b, std::max(1, radius), first, levels);
}

void Face(Art::Canvas& canvas, Point head, int r, bool skull, int jaw, uint8_t skin,
          int skinLevels) {
  if (skull) {
    DrawSkull(canvas, head.x, head.y, r, jaw, 0);
    return;
  }
  Art::ShadedEllipse(canvas, head.x, head.y, r * 4 / 5, r, skin, skinLevels);
  const int eye = std::max(1, r / 4);
  canvas.Put(head.x - eye, head.y - r / 5, Ink::Outline);
  canvas.Put(head.x + eye, head.y - r / 5, Ink::Outline);
  if (jaw > 0)
    Art::FillEllipse(canvas, head.x, head.y + r / 2, std::max(1, r / 4), std::max(1, r / 4),
                     Ink::Outline);
  else
    Art::FillRect(canvas, head.x - r / 4, head.y + r / 2, head.x + r / 4, head.y + r / 2,
                  Ink::Outline);
}

}  // namespace

void DrawFigure(Art::Canvas& canvas, Body body, const Pose& pose, int hx, int hy, int unit) {
  const Joints j = PlaceJoints(pose, hx, hy, unit);
  const int headR = std::max(3, body == Body::Skeleton ? unit * 11 / 10 : unit);
  switch (body) {
    case Body::Skeleton: {
      const int bone = std::max(1, unit / 4);
      Limb(canvas, j.hip, j.kneeL, bone, Ink::Bone, Ink::BoneLevels);
      Limb(canvas, j.kneeL, j.footL, bone, Ink::Bone, Ink::BoneLevels);
      Limb(canvas, j.hip, j.kneeR, bone, Ink::Bone, Ink::BoneLevels);
      Limb(canvas, j.kneeR, j.footR, bone, Ink::Bone, Ink::BoneLevels);
      // Spine and ribs.
      Limb(canvas, j.hip, j.neck, bone, Ink::Bone, Ink::BoneLevels);
      for (int k = 1; k <= 3; ++k) {
        const Point rib = Along(j.hip, pose.lean, unit * (3 + 2 * k) / 4 + unit);
        const int half = unit * (6 - k) / 5 + 1;
        Limb(canvas, {rib.x - half, rib.y}, {rib.x + half, rib.y}, std::max(1, bone / 2 + (k == 1)),
             Ink::Bone, Ink::BoneLevels);
      }
      Art::ShadedEllipse(canvas, j.hip.x, j.hip.y, unit * 3 / 4 + 1, unit / 3 + 1, Ink::Bone,
                         Ink::BoneLevels);
      const Point shoulder = Along(j.hip, pose.lean, unit * 5 / 2);
      Limb(canvas, {shoulder.x - unit, shoulder.y}, {shoulder.x + unit, shoulder.y}, bone,
           Ink::Bone, Ink::BoneLevels);
      Limb(canvas, shoulder, j.elbowL, bone, Ink::Bone, Ink::BoneLevels);
      Limb(canvas, j.elbowL, j.handL, bone, Ink::Bone, Ink::BoneLevels);
      Limb(canvas, shoulder, j.elbowR, bone, Ink::Bone, Ink::BoneLevels);
      Limb(canvas, j.elbowR, j.handR, bone, Ink::Bone, Ink::BoneLevels);
      Art::FillEllipse(canvas, j.handL.x, j.handL.y, bone + 1, bone + 1, Ink::Bone + 5);
      Art::FillEllipse(canvas, j.handR.x, j.handR.y, bone + 1, bone + 1, Ink::Bone + 5);
      Face(canvas, j.head, headR, true, pose.jaw, Ink::Bone, Ink::BoneLevels);
      break;
    }
    case Body::Man:
    case Body::Zombie:
    case Body::Vampire: {
      const bool vampire = body == Body::Vampire;
      const uint8_t skin = body == Body::Zombie ? Ink::Spirit : Ink::Skin;
      const int skinLevels = body == Body::Zombie ? Ink::SpiritLevels : Ink::SkinLevels;
      const int limb = std::max(1, unit * 2 / 5);
      if (vampire) {
        // The cape behind the body, red inside.
        const Point shoulder = Along(j.hip, pose.lean, unit * 5 / 2);
        const std::array<Point, 4> cape = {Point{shoulder.x - unit, shoulder.y},
                                           Point{shoulder.x + unit, shoulder.y},
                                           Point{j.footR.x + unit, j.footR.y - unit / 2},
                                           Point{j.footL.x - unit, j.footL.y - unit / 2}};
        Art::FillPolygon(canvas, cape, Ink::Blood);
      }
      Limb(canvas, j.hip, j.kneeL, limb, Ink::Cloth, Ink::ClothLevels);
      Limb(canvas, j.kneeL, j.footL, limb, Ink::Cloth, Ink::ClothLevels);
      Limb(canvas, j.hip, j.kneeR, limb, Ink::Cloth, Ink::ClothLevels);
      Limb(canvas, j.kneeR, j.footR, limb, Ink::Cloth, Ink::ClothLevels);
      Art::FillEllipse(canvas, j.footL.x, j.footL.y, limb + 1, limb, Ink::Outline);
      Art::FillEllipse(canvas, j.footR.x, j.footR.y, limb + 1, limb, Ink::Outline);
      Limb(canvas, j.hip, j.neck, unit * 3 / 4 + 1, Ink::Cloth, Ink::ClothLevels);
      const Point shoulder = Along(j.hip, pose.lean, unit * 5 / 2);
      Limb(canvas, shoulder, j.elbowL, limb, Ink::Cloth, Ink::ClothLevels);
      Limb(canvas, j.elbowL, j.handL, limb, Ink::Cloth, Ink::ClothLevels);
      Limb(canvas, shoulder, j.elbowR, limb, Ink::Cloth, Ink::ClothLevels);
      Limb(canvas, j.elbowR, j.handR, limb, Ink::Cloth, Ink::ClothLevels);
      Art::FillEllipse(canvas, j.handL.x, j.handL.y, limb, limb, skin + skinLevels - 1);
      Art::FillEllipse(canvas, j.handR.x, j.handR.y, limb, limb, skin + skinLevels - 1);
      Face(canvas, j.head, headR, false, pose.jaw, skin, skinLevels);
      if (vampire) {
        // Slicked hair with a widow's peak, and red eyes.
        Art::FillRect(canvas, j.head.x - headR * 4 / 5, j.head.y - headR, j.head.x + headR * 4 / 5,
                      j.head.y - headR / 2, Ink::Outline);
        canvas.Put(j.head.x, j.head.y - headR / 2 + 1, Ink::Outline);
        canvas.Put(j.head.x - headR / 4, j.head.y - headR / 5, Ink::Blood + 3);
        canvas.Put(j.head.x + headR / 4, j.head.y - headR / 5, Ink::Blood + 3);
      }
      break;
    }
  }
}

void DrawGhost(Art::Canvas& canvas, int cx, int top, int w, int h, int wave, int mood) {
  const int rx = w / 2;
  const int headRy = std::min(h / 2, rx);
  // Dome and body.
  Art::ShadedEllipse(canvas, cx, top + headRy, rx, headRy, Ink::Spirit, Ink::SpiritLevels);
  for (int y = top + headRy; y < top + h; ++y)
    for (int x = cx - rx; x <= cx + rx; ++x) {
      // The hem: a wave that moves with wave.
      const int phase = (x - cx + rx) * 360 * 3 / std::max(1, w) + wave * 90;
      const int hem = top + h - 1 - (Art::Sin1024(phase) + 1024) * std::max(2, h / 8) / 2048;
      if (y > hem) continue;
      const int level = (x - cx + rx) * 2 < w / 3 ? 3 : ((x - cx + rx) * 3 < w * 2 ? 2 : 1);
      canvas.Put(x, y, static_cast<uint8_t>(Ink::Spirit + level));
    }
  const int eyeY = top + headRy * 4 / 5;
  const int eyeDx = std::max(2, rx / 3);
  const int eyeR = std::max(1, rx / 5);
  if (mood == 2) {
    Art::FillEllipse(canvas, cx - eyeDx, eyeY, eyeR, eyeR, Ink::Glow);
    Art::FillEllipse(canvas, cx + eyeDx, eyeY, eyeR, eyeR, Ink::Glow);
    return;
  }
  Art::FillEllipse(canvas, cx - eyeDx, eyeY, eyeR, eyeR + mood, Ink::Outline);
  Art::FillEllipse(canvas, cx + eyeDx, eyeY, eyeR, eyeR + mood, Ink::Outline);
  if (mood == 1)
    Art::FillEllipse(canvas, cx, eyeY + headRy * 3 / 4, std::max(1, rx / 4),
                     std::max(2, headRy / 2), Ink::Outline);
  else
    Art::FillEllipse(canvas, cx, eyeY + headRy / 2, std::max(1, rx / 6), std::max(1, rx / 8),
                     Ink::Outline);
}

void DrawBat(Art::Canvas& canvas, int cx, int cy, int halfSpan, int wing) {
  const int tipY = cy - wing * halfSpan * 2 / 3;
  const int midY = cy - wing * halfSpan / 3;
  for (int side = -1; side <= 1; side += 2) {
    const std::array<Point, 6> membrane = {
        Point{cx, cy - 2},
        Point{cx + side * halfSpan / 2, midY - halfSpan / 6},
        Point{cx + side * halfSpan, tipY},
        Point{cx + side * halfSpan * 3 / 4, tipY + halfSpan / 4 + 2},
        Point{cx + side * halfSpan / 2, midY + halfSpan / 5},
        Point{cx + side * 2, cy + halfSpan / 6}};
    Art::FillPolygon(canvas, membrane, Ink::Cloth);
    Art::Stroke(canvas, {cx, cy - 2}, {cx + side * halfSpan / 2, midY - halfSpan / 6}, 1,
                Ink::Cloth + 2);
    Art::Stroke(canvas, {cx + side * halfSpan / 2, midY - halfSpan / 6},
                {cx + side * halfSpan, tipY}, 0, Ink::Cloth + 3);
  }
  const int body = std::max(2, halfSpan / 5);
  Art::ShadedEllipse(canvas, cx, cy, body, body * 3 / 2, Ink::Cloth, Ink::ClothLevels);
  // Ears and eyes.
  canvas.Put(cx - body / 2, cy - body * 3 / 2 - 1, Ink::Cloth + 1);
  canvas.Put(cx + body / 2, cy - body * 3 / 2 - 1, Ink::Cloth + 1);
  canvas.Put(cx - 1, cy - body / 2, Ink::Blood + 3);
  canvas.Put(cx + 1, cy - body / 2, Ink::Blood + 3);
}

void DrawSkull(Art::Canvas& canvas, int cx, int cy, int r, int jaw, int eyes) {
  // Cranium and cheekbones, then the jaw below.
  Art::ShadedEllipse(canvas, cx, cy, r, r * 9 / 10, Ink::Bone, Ink::BoneLevels);
  const int jawDrop = jaw * std::max(1, r / 4);
  Art::ShadedEllipse(canvas, cx, cy + r * 3 / 4 + jawDrop, r * 3 / 5, r * 2 / 5, Ink::Bone,
                     Ink::BoneLevels);
  if (jaw > 0)
    Art::FillRect(canvas, cx - r / 3, cy + r / 2, cx + r / 3, cy + r / 2 + jawDrop, Ink::Outline);
  // Teeth.
  const int teethY = cy + r / 2 + jawDrop / 2;
  for (int k = -r / 3; k <= r / 3; k += std::max(2, r / 5))
    canvas.Put(cx + k, teethY, Ink::Bone + 7);
  const int eyeDx = std::max(1, r * 2 / 5);
  const int eyeY = cy - r / 6;
  const int eyeR = std::max(1, r / 4);
  switch (eyes) {
    case 1:
      Art::FillEllipse(canvas, cx - eyeDx, eyeY, eyeR, eyeR, Ink::Outline);
      Art::FillEllipse(canvas, cx + eyeDx, eyeY, eyeR, eyeR, Ink::Outline);
      Art::FillEllipse(canvas, cx - eyeDx, eyeY, std::max(1, eyeR / 2), std::max(1, eyeR / 2),
                       Ink::Blood + 3);
      Art::FillEllipse(canvas, cx + eyeDx, eyeY, std::max(1, eyeR / 2), std::max(1, eyeR / 2),
                       Ink::Blood + 3);
      break;
    case 2:
      Art::FillRect(canvas, cx - eyeDx - eyeR, eyeY, cx - eyeDx + eyeR, eyeY, Ink::Outline);
      Art::FillRect(canvas, cx + eyeDx - eyeR, eyeY, cx + eyeDx + eyeR, eyeY, Ink::Outline);
      break;
    default:
      Art::FillEllipse(canvas, cx - eyeDx, eyeY, eyeR, eyeR + 1, Ink::Outline);
      Art::FillEllipse(canvas, cx + eyeDx, eyeY, eyeR, eyeR + 1, Ink::Outline);
      break;
  }
  // The nose.
  canvas.Put(cx, cy + r / 4, Ink::Outline);
  canvas.Put(cx - 1, cy + r / 4 + 1, Ink::Outline);
  canvas.Put(cx + 1, cy + r / 4 + 1, Ink::Outline);
}

void DrawSpider(Art::Canvas& canvas, int cx, int cy, int r, int phase, bool thread) {
  if (thread) Art::FillRect(canvas, cx, 0, cx, cy - r, Ink::Bone + 6);
  for (int side = -1; side <= 1; side += 2)
    for (int leg = 0; leg < 4; ++leg) {
      const int swing = ((leg + phase) % 2 == 0 ? 10 : -10);
      const int angle = side * (60 + leg * 28 + swing);
      const Point knee = Along({cx, cy}, 180 - angle / 2 - side * 40, r * 2);
      const Point foot = Along(knee, side * (40 + leg * 20), r * 2);
      Art::Stroke(canvas, {cx, cy}, knee, 0, Ink::Outline);
      Art::Stroke(canvas, knee, foot, 0, Ink::Outline);
    }
  Art::ShadedEllipse(canvas, cx, cy + r / 2, r, r * 5 / 4, Ink::Cloth, Ink::ClothLevels);
  Art::ShadedEllipse(canvas, cx, cy - r, r * 2 / 3, r * 2 / 3, Ink::Cloth, Ink::ClothLevels);
  canvas.Put(cx - 1, cy - r, Ink::Blood + 3);
  canvas.Put(cx + 1, cy - r, Ink::Blood + 3);
  // The red hourglass mark.
  Art::FillRect(canvas, cx, cy + r / 4, cx, cy + r, Ink::Blood + 2);
}

void DrawFlame(Art::Canvas& canvas, int cx, int bottom, int w, int h, int flicker) {
  for (int y = 0; y < h; ++y) {
    // Width along the flame: widest at a third from the bottom.
    const int t = h - 1 - y;  // 0 at the bottom
    const int half = t < h / 3 ? w / 2 * (t + 2) / (h / 3 + 2) : w / 2 * (h - t) / (h - h / 3);
    const int bend =
        Art::Sin1024(t * 180 / std::max(1, h) + flicker * 60) * flicker * w / 4096 * t / h;
    for (int dx = -half; dx <= half; ++dx) {
      // Red at the rim and the tip, yellow inside, a white core low down.
      const int edge = std::abs(dx) * 4 / std::max(1, half + 1);
      uint8_t colour = Ink::Glow;
      if (edge >= 2 || t > h * 3 / 4) colour = Ink::Blood + 3;
      if (edge <= 1 && t < h / 2) colour = Ink::Bone + 7;
      canvas.Put(cx + dx + bend, bottom - t, colour);
    }
  }
}

void DrawCandle(Art::Canvas& canvas, int cx, int bottom, int h, int flameHeight, int flicker) {
  const int half = std::max(2, h / 6);
  for (int y = bottom - h; y <= bottom; ++y)
    for (int x = cx - half; x <= cx + half; ++x) {
      const int level = x < cx ? 7 : (x == cx ? 6 : 4);
      canvas.Put(x, y, static_cast<uint8_t>(Ink::Bone + level));
    }
  // Drips of wax.
  Art::FillRect(canvas, cx - half, bottom - h, cx - half, bottom - h + h / 4, Ink::Bone + 7);
  Art::FillRect(canvas, cx + half, bottom - h, cx + half, bottom - h + h / 3, Ink::Bone + 5);
  canvas.Put(cx, bottom - h - 1, Ink::Outline);
  DrawFlame(canvas, cx, bottom - h - 2, std::max(3, half * 2), flameHeight, flicker);
}

void DrawCat(Art::Canvas& canvas, int cx, int cy, int unit, int step) {
  // Legs first, swinging in pairs.
  for (int leg = 0; leg < 4; ++leg) {
    const int x = cx + (leg < 2 ? unit * 2 : -unit * 2) + (leg % 2) * unit / 2;
    const int swing = ((leg + step) % 4 < 2 ? 1 : -1) * ((step % 2) ? 20 : 10);
    const Point knee = Along({x, cy + unit / 2}, swing, unit * 3 / 2);
    const Point paw = Along(knee, swing / 2, unit * 3 / 2);
    Art::Stroke(canvas, {x, cy + unit / 2}, knee, std::max(1, unit / 3), Ink::Outline);
    Art::Stroke(canvas, knee, paw, std::max(1, unit / 3), Ink::Outline);
  }
  Art::FillEllipse(canvas, cx, cy, unit * 3, unit, Ink::Cloth);
  // The tail up in a curve.
  const int tailLift = step % 2 ? unit : unit / 2;
  Art::Stroke(canvas, {cx - unit * 3, cy - unit / 2}, {cx - unit * 4, cy - unit * 2 - tailLift},
              std::max(1, unit / 3), Ink::Cloth);
  Art::Stroke(canvas, {cx - unit * 4, cy - unit * 2 - tailLift},
              {cx - unit * 3, cy - unit * 3 - tailLift}, std::max(1, unit / 3), Ink::Cloth);
  // Head with ears and green eyes.
  const Point head{cx + unit * 3 + unit / 2, cy - unit};
  Art::FillEllipse(canvas, head.x, head.y, unit, unit * 4 / 5, Ink::Cloth);
  const std::array<Point, 3> earL = {Point{head.x - unit, head.y - unit / 3},
                                     Point{head.x - unit / 2, head.y - unit * 2},
                                     Point{head.x, head.y - unit / 2}};
  const std::array<Point, 3> earR = {Point{head.x, head.y - unit / 2},
                                     Point{head.x + unit / 2, head.y - unit * 2},
                                     Point{head.x + unit, head.y - unit / 3}};
  Art::FillPolygon(canvas, earL, Ink::Cloth);
  Art::FillPolygon(canvas, earR, Ink::Cloth);
  canvas.Put(head.x - unit / 3, head.y - 1, Ink::Glow);
  canvas.Put(head.x + unit / 3, head.y - 1, Ink::Glow);
  // Spots of light on the back.
  Art::FillRect(canvas, cx - unit * 2, cy - unit + 1, cx + unit, cy - unit + 1, Ink::Cloth + 2);
}

void DrawCoffin(Art::Canvas& canvas, int x0, int y0, int x1, int y1, int open) {
  const int w = x1 - x0;
  const int h = y1 - y0;
  auto shape = [&](int dx) {
    return std::array<Point, 6>{Point{x0 + w / 3 + dx, y0}, Point{x0 + w * 2 / 3 + dx, y0},
                                Point{x1 + dx, y0 + h / 4}, Point{x0 + w * 3 / 4 + dx, y1},
                                Point{x0 + w / 4 + dx, y1}, Point{x0 + dx, y0 + h / 4}};
  };
  // The box and its dark, red-lined inside.
  const auto box = shape(0);
  Art::FillPolygon(canvas, box, Ink::Wood);
  const int inset = std::max(2, w / 12);
  const std::array<Point, 6> inside = {
      Point{box[0].x + 1, box[0].y + inset}, Point{box[1].x - 1, box[1].y + inset},
      Point{box[2].x - inset, box[2].y + 1}, Point{box[3].x - 1, box[3].y - inset},
      Point{box[4].x + 1, box[4].y - inset}, Point{box[5].x + inset, box[5].y + 1}};
  Art::FillPolygon(canvas, inside, Ink::Blood);
  // The lid, slid off to the right by open percent of its width.
  const auto lid = shape(w * open / 100);
  Art::FillPolygon(canvas, lid, Ink::Wood + 1);
  const int lidCx = x0 + w / 2 + w * open / 100;
  Art::FillRect(canvas, lidCx, y0 + h / 6, lidCx + 1, y0 + h * 2 / 3, Ink::Bone + 6);
  Art::FillRect(canvas, lidCx - w / 6, y0 + h / 3, lidCx + w / 6 + 1, y0 + h / 3 + 1,
                Ink::Bone + 6);
}

void DrawCrow(Art::Canvas& canvas, int cx, int bottom, int unit, bool beakOpen, bool wingsSpread) {
  const int bodyY = bottom - unit * 3;
  Art::Stroke(canvas, {cx - unit / 2, bodyY + unit}, {cx - unit / 2, bottom}, 0, Ink::Outline);
  Art::Stroke(canvas, {cx + unit / 2, bodyY + unit}, {cx + unit / 2, bottom}, 0, Ink::Outline);
  if (wingsSpread) {
    const std::array<Point, 4> wing = {Point{cx - unit, bodyY},
                                       Point{cx - unit * 4, bodyY - unit * 3},
                                       Point{cx - unit * 3, bodyY + unit}, Point{cx, bodyY + unit}};
    Art::FillPolygon(canvas, wing, Ink::Cloth + 1);
    const std::array<Point, 4> wing2 = {
        Point{cx + unit, bodyY}, Point{cx + unit * 4, bodyY - unit * 3},
        Point{cx + unit * 3, bodyY + unit}, Point{cx, bodyY + unit}};
    Art::FillPolygon(canvas, wing2, Ink::Cloth + 1);
  }
  Art::ShadedEllipse(canvas, cx, bodyY, unit * 3 / 2, unit * 2, Ink::Cloth, Ink::ClothLevels);
  const std::array<Point, 3> tail = {Point{cx - unit, bodyY + unit},
                                     Point{cx - unit * 3, bodyY + unit * 3},
                                     Point{cx, bodyY + unit * 2}};
  Art::FillPolygon(canvas, tail, Ink::Cloth);
  const Point head{cx + unit, bodyY - unit * 2};
  Art::ShadedEllipse(canvas, head.x, head.y, unit, unit, Ink::Cloth, Ink::ClothLevels);
  const std::array<Point, 3> beakTop = {Point{head.x + unit - 1, head.y - 1},
                                        Point{head.x + unit * 3, head.y},
                                        Point{head.x + unit - 1, head.y + 1}};
  Art::FillPolygon(canvas, beakTop, Ink::Bone + 3);
  if (beakOpen) {
    const std::array<Point, 3> beakLow = {Point{head.x + unit - 1, head.y + 1},
                                          Point{head.x + unit * 2 + unit / 2, head.y + unit},
                                          Point{head.x + unit - 1, head.y + 2}};
    Art::FillPolygon(canvas, beakLow, Ink::Bone + 2);
  }
  canvas.Put(head.x + unit / 3, head.y - unit / 3, Ink::Glow);
}

void DrawPumpkin(Art::Canvas& canvas, int cx, int cy, int rx, int ry, int grin) {
  for (int k = -1; k <= 1; ++k)
    Art::ShadedEllipse(canvas, cx + k * rx / 2, cy, rx / 2 + 2, ry, Ink::Blood, Ink::BloodLevels);
  Art::FillRect(canvas, cx - 1, cy - ry - 3, cx + 1, cy - ry, Ink::Wood + 1);
  // Triangle eyes and a grin, lit from inside.
  for (int side = -1; side <= 1; side += 2) {
    const std::array<Point, 3> eye = {Point{cx + side * rx / 2 - rx / 5, cy - ry / 6},
                                      Point{cx + side * rx / 2 + rx / 5, cy - ry / 6},
                                      Point{cx + side * rx / 2, cy - ry / 2}};
    Art::FillPolygon(canvas, eye, Ink::Glow);
  }
  const int mouthY = cy + ry / 3;
  for (int x = cx - rx * 2 / 3; x <= cx + rx * 2 / 3; ++x) {
    const int depth = grin + 1 + ((x - cx) % 4 == 0 ? 0 : 1);
    Art::FillRect(canvas, x, mouthY - std::abs(x - cx) * ry / (3 * rx), x,
                  mouthY - std::abs(x - cx) * ry / (3 * rx) + depth, Ink::Glow);
  }
}

void Finish(Art::Canvas& canvas) { Art::Outline(canvas, Ink::Outline); }

}  // namespace StandIn::Figures
