import { fireEvent, render, screen } from "@testing-library/react";
import { describe, expect, it, vi } from "vitest";
import Button from "../src/components/Button";
import ConfirmDialog from "../src/components/ConfirmDialog";
import Input from "../src/components/Input";
import Modal from "../src/components/Modal";
import Toggle from "../src/components/Toggle";

describe("class lists", () => {
    const cases = [
        ["Button defaults", <Button>Go</Button>, "button", "btn btn-primary"],
        ["Button unknown variant", <Button variant="purple">Go</Button>, "button", "btn btn-primary"],
        [
            "Button all props in order",
            <Button variant="error" size="xs" styleType="ghost" shape="circle" className="extra">
                Go
            </Button>,
            "button",
            "btn btn-error btn-xs btn-ghost btn-circle extra",
        ],
        [
            "Button unknown size, style and shape",
            <Button size="huge" styleType="fancy" shape="blob">
                Go
            </Button>,
            "button",
            "btn btn-primary",
        ],
        ["Button xl outline wide", <Button size="xl" styleType="outline" shape="wide" variant="neutral" />, "button", "btn btn-neutral btn-xl btn-outline btn-wide"],
        ["Button lg soft block", <Button size="lg" styleType="soft" shape="block" variant="accent" />, "button", "btn btn-accent btn-lg btn-soft btn-block"],
        ["Button dash square", <Button styleType="dash" shape="square" variant="info" />, "button", "btn btn-info btn-dash btn-square"],
        ["Button link", <Button styleType="link" variant="success" size="sm" />, "button", "btn btn-success btn-sm btn-link"],
        ["Input defaults", <Input />, "textbox", "input"],
        [
            "Input all props in order",
            <Input inputSize="lg" variant="accent" styleType="ghost" className="w-full" />,
            "textbox",
            "input input-lg input-accent input-ghost w-full",
        ],
        ["Input error wins over variant", <Input variant="primary" error="Bad" />, "textbox", "input input-error"],
        ["Input unknown values", <Input inputSize="huge" variant="purple" styleType="fancy" />, "textbox", "input"],
        ["Input xs neutral", <Input inputSize="xs" variant="neutral" />, "textbox", "input input-xs input-neutral"],
        ["Toggle defaults", <Toggle />, "checkbox", "toggle toggle-primary"],
        ["Toggle xl gets no size", <Toggle toggleSize="xl" />, "checkbox", "toggle toggle-primary"],
        ["Toggle all props", <Toggle toggleSize="sm" variant="warning" className="ml-2" />, "checkbox", "toggle toggle-sm toggle-warning ml-2"],
        ["Toggle default variant", <Toggle toggleSize="lg" variant="default" />, "checkbox", "toggle toggle-lg"],
    ];
    it.each(cases)("%s", (_name, element, role, classes) => {
        render(element);
        expect(screen.getByRole(role).className).toBe(classes);
    });
});

describe("Button", () => {
    it("is disabled while loading and keeps its content", () => {
        render(<Button isLoading>Save</Button>);
        const button = screen.getByRole("button", { name: "Save" });
        expect(button).toBeDisabled();
        expect(button).not.toHaveAttribute("type");
    });

    it.each([
        ["left", ["icon", "Label"]],
        ["right", ["Label", "icon"]],
        ["top", ["Label"]],
    ])("places the icon for position %s", (iconPosition, order) => {
        render(
            <Button icon={<i>icon</i>} iconPosition={iconPosition}>
                Label
            </Button>,
        );
        expect([...screen.getByRole("button").childNodes].map((n) => n.textContent)).toEqual(order);
    });

    it("passes other props to the button", () => {
        const onClick = vi.fn();
        render(<Button type="submit" title="Tip" aria-label="Do it" onClick={onClick} />);
        const button = screen.getByRole("button", { name: "Do it" });
        fireEvent.click(button);
        expect(onClick).toHaveBeenCalledOnce();
        expect(button).toHaveAttribute("type", "submit");
        expect(button).toHaveAttribute("title", "Tip");
    });
});

describe("Input", () => {
    it.each([
        [undefined, "right-2"],
        ["right", "right-2"],
        ["left", "left-2"],
    ])("puts the icon box for position %s at %s", (iconPosition, side) => {
        render(<Input icon={<i data-testid="icon" />} iconPosition={iconPosition} />);
        expect(screen.getByTestId("icon").parentElement.className).toBe(`absolute top-1/2 -translate-y-1/2 ${side}`);
    });

    it("stands in a fieldset with a legend when labelled, and shows the error under the field", () => {
        const { container } = render(<Input label="Word" error="Too short" wrapperClassName="max-w-xs" />);
        const outer = container.firstChild;
        expect(outer.className).toBe("relative max-w-xs");
        expect(outer.querySelector("fieldset.fieldset > legend.fieldset-legend")).toHaveTextContent("Word");
        expect(screen.getByText("Too short").className).toBe("text-error text-sm absolute top-full mt-1");
    });
});

describe("Toggle", () => {
    it("wraps a labelled switch so the text flips it", () => {
        const onChange = vi.fn();
        render(<Toggle label="Pings" wrapperClassName="mt-2" onChange={onChange} />);
        const label = screen.getByText("Pings").parentElement;
        expect(label.tagName).toBe("LABEL");
        expect(label.className).toBe("inline-flex items-center cursor-pointer gap-3 w-fit mt-2");
        fireEvent.click(screen.getByText("Pings"));
        expect(onChange).toHaveBeenCalledOnce();
    });

    it("wraps an unlabelled switch only when a wrapper class is given", () => {
        const { container, rerender } = render(<Toggle wrapperClassName="box" />);
        expect(container.firstChild.tagName).toBe("DIV");
        expect(container.firstChild.className).toBe("box");
        rerender(<Toggle />);
        expect(container.firstChild.tagName).toBe("INPUT");
    });
});

describe("Modal", () => {
    it("stays in the document with the class modal alone while closed", () => {
        const { container } = render(
            <Modal isOpen={false} onClose={() => {}}>
                Body
            </Modal>,
        );
        expect(container.firstChild.className).toBe("modal");
        expect(screen.getByText("Body")).toBeInTheDocument();
    });

    it("renders title, body and actions and closes from the button and the backdrop", () => {
        const onClose = vi.fn();
        const { container } = render(
            <Modal isOpen onClose={onClose} title="Edit" actions={<b>act</b>} className="wide" data-x="1">
                Body
            </Modal>,
        );
        const outer = container.firstChild;
        expect(outer.className).toBe("modal modal-open wide");
        expect(outer).toHaveAttribute("data-x", "1");
        expect(screen.getByText("Edit").className).toBe("text-lg font-bold");
        expect(screen.getByText("act").parentElement.className).toBe("modal-action");
        const close = screen.getByRole("button", { name: "Close" });
        expect(close.className).toBe("btn btn-primary btn-sm btn-ghost btn-circle absolute right-2 top-2");
        expect(close).toHaveAttribute("type", "button");
        fireEvent.click(close);
        fireEvent.click(outer.querySelector(".modal-backdrop"));
        expect(onClose).toHaveBeenCalledTimes(2);
    });
});

describe("ConfirmDialog", () => {
    it("has default title and labels", () => {
        render(<ConfirmDialog isOpen message="Really?" onConfirm={() => {}} onCancel={() => {}} />);
        expect(screen.getByText("Are you sure?")).toBeInTheDocument();
        expect(screen.getByText("Really?").tagName).toBe("P");
        const buttons = screen.getAllByRole("button").map((b) => b.textContent);
        expect(buttons).toEqual(["", "Cancel", "Confirm"]);
    });

    it("while loading disables cancel and confirm, but close and backdrop still cancel", () => {
        const onCancel = vi.fn();
        const onConfirm = vi.fn();
        const { container } = render(
            <ConfirmDialog
                isOpen
                message="m"
                confirmLabel="Delete"
                confirmVariant="error"
                isLoading
                onConfirm={onConfirm}
                onCancel={onCancel}
            />,
        );
        expect(screen.getByRole("button", { name: "Cancel" })).toBeDisabled();
        const confirm = screen.getByRole("button", { name: "Delete" });
        expect(confirm).toBeDisabled();
        expect(confirm.className).toBe("btn btn-error");
        fireEvent.click(screen.getByRole("button", { name: "Close" }));
        fireEvent.click(container.querySelector(".modal-backdrop"));
        expect(onCancel).toHaveBeenCalledTimes(2);
        expect(onConfirm).not.toHaveBeenCalled();
    });
});
