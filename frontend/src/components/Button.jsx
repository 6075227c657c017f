import { cx, pick } from "../classes";

const SIZES = { xs: "btn-xs", sm: "btn-sm", md: "", lg: "btn-lg", xl: "btn-xl" };
const VARIANTS = {
    neutral: "btn-neutral",
    primary: "btn-primary",
    secondary: "btn-secondary",
    accent: "btn-accent",
    info: "btn-info",
    success: "btn-success",
    warning: "btn-warning",
    error: "btn-error",
};
const STYLE_TYPES = {
    default: "",
    outline: "btn-outline",
    soft: "btn-soft",
    dash: "btn-dash",
    ghost: "btn-ghost",
    link: "btn-link",
};
const SHAPES = { default: "", square: "btn-square", circle: "btn-circle", wide: "btn-wide", block: "btn-block" };

export default function Button({
    children,
    size = "md",
    variant = "primary",
    styleType = "default",
    shape = "default",
    icon,
    iconPosition = "left",
    isLoading,
    className = "",
    disabled,
    ...rest
}) {
    const classes = cx(
        "btn",
        pick(VARIANTS, variant, "btn-primary"),
        pick(SIZES, size),
        pick(STYLE_TYPES, styleType),
        pick(SHAPES, shape),
        className,
    );
    return (
        <button {...rest} className={classes} disabled={Boolean(disabled || isLoading)}>
            {iconPosition === "left" && icon}
            {children}
            {iconPosition === "right" && icon}
        </button>
    );
}
