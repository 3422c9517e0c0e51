// The per-frame decision of one player: whichever controller drives it acts,
// then the disc moves, slows down and is kept on the field.
#include "players/Decision.h"

#include <cmath>

#include "players/Actions.h"
#include "players/Computer.h"

namespace kickmere {

namespace {

// Speeds, per second of game time.
constexpr double FRICTION = 50.0;
constexpr double SPEED_LIMIT = 70.0;
constexpr double SPEED_LIMIT_WITH_BALL = 60.0;
// Every frame's motion runs a little faster than the velocity says.
constexpr double MOTION_GAIN = 1.2;
// thrustTime grows this much per second while the player thrusts.
constexpr double THRUST_TIME_RATE = 20.0;

void actOnKeys(PlayerFrame& f, const Controller& c, const FrameInput& in) {
    if (in.held(c.forwardKey)) f.thrustForward();
    if (in.held(c.backwardKey)) f.thrustBackward();
    if (in.held(c.turnRightKey)) f.turnRight();
    if (in.held(c.turnLeftKey)) f.turnLeft();
    if (in.held(c.strafeLeftKey)) f.sideStepLeft();
    if (in.held(c.strafeRightKey)) f.sideStepRight();
    if (in.held(c.turnAboutKey) && f.player.turnTimer < 0) f.halfTurn();
    if (in.held(c.hardKickKey) && f.holdsBall()) f.hardKick();
    // After a hard kick the ball is gone, so the plain kick has nothing to kick.
    if (in.held(c.kickKey) && f.holdsBall())
        f.kick();
    else if (f.holdsBall())
        f.holdCheck();
}

void actOnMouse(PlayerFrame& f, const FrameInput& in) {
    const int32_t buttons = in.mouseButtons;
    if (buttons & (LEFT_BUTTON | RIGHT_BUTTON)) f.thrustForward();
    if (in.mouseTurnRight) f.turnRight();
    if (in.mouseTurnLeft) f.turnLeft();
    if ((buttons & RIGHT_BUTTON) && f.holdsBall())
        f.kick();
    else if (f.holdsBall())
        f.holdCheck();
}

// The stick runs and turns as the cursor keys do; one button kicks, another kicks hard.
void actOnGamepad(PlayerFrame& f, const GamepadInput& pad) {
    if (pad.up) f.thrustForward();
    if (pad.down) f.thrustBackward();
    if (pad.right) f.turnRight();
    if (pad.left) f.turnLeft();
    if (pad.hardKick && f.holdsBall()) f.hardKick();
    if (pad.kick && f.holdsBall())
        f.kick();
    else if (f.holdsBall())
        f.holdCheck();
}

// A remote player keeps a held ball until its move asks for a kick: the
// machine that drives it runs the hold check itself.
void replayRemote(PlayerFrame& f, const PlayerMove* received) {
    if (received == nullptr) return;
    if (received->forward != 0) f.thrustForward();
    if (received->backward != 0) f.thrustBackward();
    if (received->turnLeft != 0) f.turnLeft();
    if (received->turnRight != 0) f.turnRight();
    if (received->kick != 0) f.kick();
    if (received->strafeLeft != 0) f.sideStepLeft();
    if (received->strafeRight != 0) f.sideStepRight();
}

void carryHeldBall(PlayerFrame& f) {
    Ball* ball = f.heldBall();
    if (ball == nullptr) return;
    Player& p = f.player;
    ball->heading = p.facing;
    ball->x = p.x + p.radius * headingX(p.facing);
    ball->y = p.y + p.radius * headingY(p.facing);
}

void moveDisc(PlayerFrame& f) {
    Player& p = f.player;
    double s = f.motionScale;
    f.velocityX += f.thrustX * THRUST_ACCELERATION / s;
    f.velocityY += f.thrustY * THRUST_ACCELERATION / s;
    p.x += f.velocityX * MOTION_GAIN / s;
    p.y += f.velocityY * MOTION_GAIN / s;
    p.speed = std::sqrt(f.velocityX * f.velocityX + f.velocityY * f.velocityY);
    if (f.velocityX != 0 && f.velocityY != 0) p.heading = headingOf(f.velocityX, f.velocityY);
}

double clampMagnitude(double v, double limit) {
    if (v > limit) return limit;
    if (v < -limit) return -limit;
    return v;
}

void applySpeedLimits(PlayerFrame& f) {
    Player& p = f.player;
    p.speed = clampMagnitude(p.speed, SPEED_LIMIT);
    if (f.holdsBall()) p.speed = clampMagnitude(p.speed, SPEED_LIMIT_WITH_BALL);
}

// A disc that meets a wall keeps the part of its speed along the wall and slides.
void slideAlongSideWall(Player& p) {
    p.speed *= std::fabs(std::cos(radiansOf(p.heading)));
    p.heading = p.heading > 90 && p.heading < 270 ? 180 : 0;
}

void slideAlongEndWall(Player& p) {
    p.speed *= std::fabs(std::sin(radiansOf(p.heading)));
    p.heading = p.heading > 0 && p.heading < 180 ? 90 : 270;
}

void keepInsideRectangle(Player& p, const Field& field) {
    double r = p.radius;
    if (p.x - r < 0) {
        p.x = r;
        slideAlongSideWall(p);
    }
    if (p.x + r > field.width) {
        p.x = field.width - r;
        slideAlongSideWall(p);
    }
    if (p.y - r < 0) {
        p.y = r;
        slideAlongEndWall(p);
    }
    if (p.y + r > field.length) {
        p.y = field.length - r;
        slideAlongEndWall(p);
    }
}

void keepInsideCircle(Player& p, const Field& field, bool pushBackStop) {
    double R = field.radius;
    double r = p.radius;
    double dx = p.x - R;
    double dy = p.y - R;
    if (!(std::sqrt(dx * dx + dy * dy) + r > R)) return;

    double outward = headingOf(dx, dy);
    double mirrored = wrapHeading((outward - p.heading) + outward + 180);
    double inward = headingOf(-dx, -dy);
    bool clockwise;
    if (inward > 90 && inward < 270)
        clockwise = mirrored > inward;
    else
        clockwise = (mirrored > inward && mirrored - inward < 180) || mirrored - inward < -180;
    p.heading = wrapHeading(clockwise ? inward + 90 : inward - 90);
    pushInsideCircle(p, field, outward, pushBackStop);
}

} // namespace

PlayerMove decidePlayer(double motionScale, Player& player, const Field& field,
                        const Controller& controller, World& world, const FrameInput& input,
                        const PlayerMove* received) {
    PlayerFrame f(player, world, motionScale);
    player.holdTimer -= 1 / motionScale;
    player.turnTimer -= 1 / motionScale;
    player.facing = wrapHeading(player.facing);
    carryHeldBall(f);
    f.takeVelocityFromSpeed();

    switch (controller.kind) {
    case Keys: actOnKeys(f, controller, input); break;
    case Mouse: actOnMouse(f, input); break;
    case Gamepad: actOnGamepad(f, input.gamepad); break;
    case Remote: replayRemote(f, received); break;
    default:
        if (controller.kind >= Chaser) {
            computerChoice(f, controller);
            if (!f.inPosition) f.thrustForward();
        }
        break;
    }

    moveDisc(f);
    player.speed = frictionStep(player.speed, FRICTION, motionScale);
    applySpeedLimits(f);
    if (field.isRectangular())
        keepInsideRectangle(player, field);
    else
        keepInsideCircle(player, field, input.pushBackStopHeld());

    if (f.move.forward == 0 && f.move.backward == 0)
        player.thrustTime = 0;
    else
        player.thrustTime += THRUST_TIME_RATE / motionScale;
    return f.move;
}

} // namespace kickmere
